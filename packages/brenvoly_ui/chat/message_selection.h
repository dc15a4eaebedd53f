#pragma once
// Multi-selection of messages in the chat panel: the immutable set of selected ids, what the
// selected messages allow, and their clipboard text.
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "shared/models/message.h"

namespace brenvoly {

class MessageSelection {
public:
    // The empty selection (shared; also the value after clearing).
    MessageSelection();
    static const MessageSelection& empty();

    // A new selection with `id` removed when present, else appended.
    MessageSelection toggle(const QString& id) const;
    bool contains(const QString& id) const { return d_->set.contains(id); }
    qsizetype length() const { return d_->ids.size(); }
    bool isActive() const { return !d_->ids.isEmpty(); }
    // Ids in the order they were selected.
    const QStringList& ids() const { return d_->ids; }

    // The selected messages of `messages`, in the list's order.
    QList<Message> resolve(const QList<Message>& messages) const;
    // This very selection when every id still occurs in `messages`, else a new one with the
    // surviving ids in their previous order.
    MessageSelection retainExisting(const QList<Message>& messages) const;

    // Both values are the same object (not merely equal).
    bool isSameObject(const MessageSelection& other) const { return d_ == other.d_; }
    // Same ids, whatever the order.
    bool operator==(const MessageSelection& other) const;
    bool operator!=(const MessageSelection& other) const { return !(*this == other); }
    // "MessageSelection(3)"
    QString toString() const;

private:
    struct Data {
        QStringList ids;
        QSet<QString> set;
    };
    explicit MessageSelection(std::shared_ptr<const Data> d) : d_(std::move(d)) {}
    static MessageSelection fromIds(QStringList ids);

    std::shared_ptr<const Data> d_;
};

// Order-independent.
size_t qHash(const MessageSelection& selection, size_t seed = 0);

struct SelectionCapabilities {
    bool canDelete = false;
    bool canForward = false;
    bool canCopy = false;

    // At most this many messages are forwarded at once.
    static constexpr int maxForward = 30;

    // All three false: the value for the empty selection.
    static SelectionCapabilities none() { return {}; }
    static SelectionCapabilities of(const QList<Message>& messages,
                                    const std::function<bool(const Message&)>& isDeletable);

    bool operator==(const SelectionCapabilities&) const = default;
};

// One message: its preview text unchanged. Several: "[HH:mm] sender: preview" per message (local
// time), joined with "\n". Texts are never cut, so emoji and combined letters stay whole.
QString selectionCopyText(const QList<Message>& messages, const std::function<QString(const Message&)>& senderLabel);

}  // namespace brenvoly
