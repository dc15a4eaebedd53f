/*
 * Turns the health of the two local stores, keys and messages, into notice lines and keeps them on
 * screen while there is trouble. The constructor builds two hidden labels, subscribes to
 * ChatProvider and runs refresh(), which reads the current health, words it through troubleText()
 * and hands each result to showLine(). There the label's own text and hidden flag serve as the
 * memory of what was last shown, so screen readers are alerted when a line appears or changes.
 * notSentText() is independent of the widget and words the same faults for a message that was not
 * sent.
 */
#include "desktop/ui/storage_notice_banner.h"

#include <QAccessible>
#include <QVBoxLayout>

#include "brenvoly_ui/common/accessible_roles.h"
#include "brenvoly_ui/common/wrapping_label.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "desktop/providers/chat_provider.h"
#include "desktop/ui/app_services.h"

namespace brenvoly {

namespace colors = ui::colors;

namespace {

// Gives the reason as a full sentence, so that callers can place it between two others.
// StorageFault::other leaves the switch for the general sentence at the end.
QString reasonText(StorageFault fault) {
    switch (fault) {
    case StorageFault::full:
        return QStringLiteral("Der Speicher ist voll.");
    case StorageFault::damaged:
        return QStringLiteral("Die Datei ist beschädigt; sie bleibt unverändert.");
    case StorageFault::inaccessible:
        return QStringLiteral("Der Datenordner ist schreibgeschützt oder nicht erreichbar.");
    case StorageFault::other:
        break;
    }
    return QStringLiteral("Der Zugriff ist fehlgeschlagen.");
}

}  // namespace

// Joins what fails, the reason and the consequence. Example: keys that cannot be written because
// of StorageFault::full give "Schlüssel können nicht gespeichert werden: Der Speicher ist voll.
// Senden und Empfangen gelingt erst wieder, ...". Any access other than read takes the wording for
// saving.
QString StorageNoticeBanner::troubleText(LocalStore store, const StoreTrouble& trouble) {
    const bool read = trouble.access == StoreAccess::read;
    if (store == LocalStore::keys) {
        return (read ? QStringLiteral("Schlüssel können nicht gelesen werden: ")
                     : QStringLiteral("Schlüssel können nicht gespeichert werden: ")) +
               reasonText(trouble.fault) +
               (read ? QStringLiteral(" Nachrichten können weder gesendet noch entschlüsselt werden.")
                     : QStringLiteral(" Senden und Empfangen gelingt erst wieder, wenn sie gespeichert werden können."));
    }
    return (read ? QStringLiteral("Nachrichten können nicht gelesen werden: ")
                 : QStringLiteral("Nachrichten können nicht gespeichert werden: ")) +
           reasonText(trouble.fault) +
           (read ? QStringLiteral(" Der Verlauf fehlt; neue Nachrichten werden nur angezeigt, nicht gespeichert.")
                 : QStringLiteral(" Neue Nachrichten werden nur angezeigt, nicht gespeichert."));
}

// Names one cause even when both stores are in trouble: unreadable keys first, then the message
// store, then keys that cannot be saved. Example: keys not writable and messages with
// StorageFault::full give "Nicht gesendet: Der Speicher ist voll."
QString StorageNoticeBanner::notSentText(const LocalDataHealth& health, bool textStays) {
    QString why;
    const std::optional<StoreTrouble> keys = health.trouble(LocalStore::keys);
    const std::optional<StoreTrouble> messages = health.trouble(LocalStore::messages);
    if (keys && keys->access == StoreAccess::read) {
        why = QStringLiteral("Nicht gesendet: Die Schlüssel können nicht gelesen werden.");
    } else if (messages) {
        why = QStringLiteral("Nicht gesendet: ") + reasonText(messages->fault);
    } else if (keys) {
        why = QStringLiteral("Nicht gesendet: Die Schlüssel können nicht gespeichert werden. ") + reasonText(keys->fault);
    } else {
        why = QStringLiteral("Nicht gesendet.");
    }
    return textStays ? why + QStringLiteral(" Der Text bleibt im Eingabefeld.") : why;
}

StorageNoticeBanner::StorageNoticeBanner(AppServices& services, QWidget* parent)
    : QWidget(parent), services_(services) {
    setObjectName(QStringLiteral("storageNotice"));
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#storageNotice { background: %1; border-bottom: 2px solid %2; }")
                      .arg(ui::cssRgb(colors::surface), ui::cssRgb(colors::red)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(4);
    // The loop runs over the addresses of the members because it also assigns them; refresh() uses
    // both labels and so has to wait until it is done.
    for (ui::WrappingLabel** line : {&keys_, &messages_}) {
        auto* label = new ui::WrappingLabel;
        ui::applyTextStyle(label, ui::TextStyle{colors::red, 13, QFont::Normal});
        // Reached with Tab and read out: the notice is the one thing to know on this screen.
        label->setFocusPolicy(Qt::TabFocus);
        ui::needsFocusRing(label);
        label->hide();
        layout->addWidget(label);
        *line = label;
    }
    keys_->setObjectName(QStringLiteral("storageNoticeKeys"));
    messages_->setObjectName(QStringLiteral("storageNoticeMessages"));
    // Without a ChatProvider there is nothing to watch, and refresh() works from a default
    // LocalDataHealth.
    if (services_.has<ChatProvider>()) {
        services_.watch<ChatProvider>(this, [this] { refresh(); });
    }
    refresh();
}

QStringList StorageNoticeBanner::lines() const {
    QStringList out;
    for (const ui::WrappingLabel* line : {keys_, messages_}) {
        // isHidden() asks for the label's own flag, so the answer does not depend on whether the
        // page around the banner is on screen.
        if (!line->isHidden()) out.append(line->text());
    }
    return out;
}

void StorageNoticeBanner::showLine(ui::WrappingLabel* line, const std::optional<QString>& text) {
    if (!text) {
        line->hide();
        return;
    }
    // Compared before setText() and show(), which would wipe out the difference.
    const bool changed = line->isHidden() || line->text() != *text;
    line->setText(*text);
    line->setAccessibleName(QStringLiteral("Hinweis: ") + *text);
    line->show();
    // refresh() runs on provider changes that may have nothing to do with storage; without this
    // return the same notice would be spoken again each time.
    if (!changed) return;
    // A live region: screen readers speak an alert's name without the focus moving there.
    QAccessibleEvent nameChanged(line, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&nameChanged);
    QAccessibleEvent alert(line, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    emit announced(line->accessibleName());
}

void StorageNoticeBanner::refresh() {
    const LocalDataHealth health =
        services_.has<ChatProvider>() ? services_.get<ChatProvider>().localData() : LocalDataHealth();
    // An empty optional stands for a store without trouble and makes showLine() hide that line.
    const auto textOf = [&health](LocalStore store) -> std::optional<QString> {
        const std::optional<StoreTrouble> trouble = health.trouble(store);
        if (!trouble) return std::nullopt;
        return troubleText(store, *trouble);
    };
    showLine(keys_, textOf(LocalStore::keys));
    showLine(messages_, textOf(LocalStore::messages));
    setVisible(!health.healthy());
}

}  // namespace brenvoly
