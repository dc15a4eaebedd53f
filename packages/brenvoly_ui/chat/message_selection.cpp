#include "brenvoly_ui/chat/message_selection.h"

#include "shared/util/local_time.h"

#include <QHash>

namespace brenvoly {

MessageSelection::MessageSelection() : d_(empty().d_) {}

const MessageSelection& MessageSelection::empty() {
    static const MessageSelection value(std::make_shared<const Data>());
    return value;
}

MessageSelection MessageSelection::fromIds(QStringList ids) {
    auto d = std::make_shared<Data>();
    d->set = QSet<QString>(ids.cbegin(), ids.cend());
    d->ids = std::move(ids);
    return MessageSelection(std::move(d));
}

MessageSelection MessageSelection::toggle(const QString& id) const {
    QStringList ids = d_->ids;
    if (d_->set.contains(id)) {
        ids.removeOne(id);
    } else {
        ids.append(id);
    }
    return fromIds(std::move(ids));
}

QList<Message> MessageSelection::resolve(const QList<Message>& messages) const {
    QList<Message> result;
    if (d_->ids.isEmpty()) {
        return result;
    }
    for (const Message& m : messages) {
        if (d_->set.contains(m.id())) {
            result.append(m);
        }
    }
    return result;
}

MessageSelection MessageSelection::retainExisting(const QList<Message>& messages) const {
    if (d_->ids.isEmpty()) {
        return *this;
    }
    QSet<QString> present;
    present.reserve(messages.size());
    for (const Message& m : messages) {
        if (d_->set.contains(m.id())) {
            present.insert(m.id());
        }
    }
    if (present.size() == d_->set.size()) {
        return *this;
    }
    QStringList kept;
    for (const QString& id : d_->ids) {
        if (present.contains(id)) {
            kept.append(id);
        }
    }
    return kept.isEmpty() ? empty() : fromIds(std::move(kept));
}

bool MessageSelection::operator==(const MessageSelection& other) const {
    return d_ == other.d_ || d_->set == other.d_->set;
}

QString MessageSelection::toString() const {
    return QStringLiteral("MessageSelection(%1)").arg(d_->ids.size());
}

size_t qHash(const MessageSelection& selection, size_t seed) {
    size_t sum = 0;
    for (const QString& id : selection.ids()) {
        sum += qHash(id, 0);
    }
    return qHashMulti(seed, sum, selection.length());
}

SelectionCapabilities SelectionCapabilities::of(const QList<Message>& messages,
                                                const std::function<bool(const Message&)>& isDeletable) {
    if (messages.isEmpty()) {
        return none();
    }
    SelectionCapabilities caps;
    caps.canDelete = std::all_of(messages.cbegin(), messages.cend(), [&](const Message& m) { return isDeletable(m); });
    caps.canForward = messages.size() <= maxForward;
    caps.canCopy = std::any_of(messages.cbegin(), messages.cend(),
                               [](const Message& m) { return !m.previewText().trimmed().isEmpty(); });
    return caps;
}

QString selectionCopyText(const QList<Message>& messages, const std::function<QString(const Message&)>& senderLabel) {
    if (messages.isEmpty()) {
        return QString();
    }
    if (messages.size() == 1) {
        return messages.first().previewText();
    }
    QStringList lines;
    lines.reserve(messages.size());
    for (const Message& m : messages) {
        const QDateTime local = localtime::toLocal(m.timestamp());
        lines.append(QStringLiteral("[%1] %2: %3")
                         .arg(local.toString(QStringLiteral("HH:mm")), senderLabel(m), m.previewText()));
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace brenvoly
