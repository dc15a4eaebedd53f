/*
 * Builds a column of action buttons from a conversation's flags and runs the chosen one. The
 * constructor first collects icon, label and action for the rows that fit the current state, then
 * makes a button for each and keeps label and action in entries_. A click goes through choose(),
 * which finds the entry by label, closes the enclosing overlay and then calls the action. show()
 * wraps this in a bottom sheet and waits for it to end.
 */
#include "brenvoly_ui/chat/conversation_actions_sheet.h"

#include "brenvoly_ui/chat/chat_icons.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/theme/app_theme.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include "brenvoly_ui/common/elided_label.h"

namespace brenvoly {

using namespace ui;

ConversationActionsSheet::ConversationActionsSheet(QString title, ConversationFlags flags, QDateTime now,
                                                   ConversationActionCallbacks cb, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 8);
    column->setSpacing(0);
    // The conversation's name, as long as a peer chose it: one line, cut with "…".
    auto* heading = new ui::ElidedLabel(title, this);
    applyTextStyle(heading, TextStyle{colors::orange, 16, QFont::Bold});
    heading->setContentsMargins(20, 0, 20, 8);
    column->addWidget(heading);

    // Wraps a callback so that an unset one becomes a harmless no-op; choose() calls the stored
    // action without a check of its own.
    auto call = [](const std::function<void()>& f) {
        return [f] {
            if (f) {
                f();
            }
        };
    };
    struct Shown {
        ChatIcon icon;
        QString label;
        std::function<void()> action;
    };
    QList<Shown> shown;
    shown.append(flags.pinned() ? Shown{ChatIcon::PinOutline, QStringLiteral("Nicht mehr anheften"), call(cb.onTogglePin)}
                                : Shown{ChatIcon::Pin, QStringLiteral("Anheften"), call(cb.onTogglePin)});
    // A muted conversation gets a single entry to unmute, others one entry per preset.
    if (flags.isMuted(now.toUTC())) {
        shown.append({ChatIcon::Bell, QStringLiteral("Stummschaltung aufheben"), [onMute = cb.onMute] {
                          if (onMute) {
                              onMute(std::nullopt);
                          }
                      }});
    } else {
        for (const MuteDuration d : MuteDuration::values()) {
            // The preset and `now` are captured by value because the action outlives this loop.
            // The mute end is counted from that `now`, not from the moment of the tap.
            shown.append({ChatIcon::BellOff, QStringLiteral("Stumm: ") + d.label(), [onMute = cb.onMute, d, now] {
                              if (onMute) {
                                  onMute(d.until(now));
                              }
                          }});
        }
    }
    shown.append({ChatIcon::Hand, QStringLiteral("Anklopfen (einmal am Tag)"), call(cb.onKnock)});
    shown.append(flags.archived() ? Shown{ChatIcon::Unarchive, QStringLiteral("Aus dem Archiv holen"), call(cb.onToggleArchive)}
                                  : Shown{ChatIcon::Archive, QStringLiteral("Archivieren"), call(cb.onToggleArchive)});

    for (const Shown& s : shown) {
        auto* row = new QPushButton(chatIcon(s.icon, QColor::fromRgba(colors::orange)), s.label, this);
        AppTheme::setButtonStyle(row, ButtonStyle::Text);
        row->setIconSize(QSize(20, 20));
        row->setMinimumHeight(48);
        row->setStyleSheet(QStringLiteral("text-align: left; padding-left: 20px; font-weight: normal; font-size: 14px;"));
        row->setAccessibleName(s.label);
        const QString label = s.label;
        // The label is the key choose() searches by, and the first match wins, so labels must
        // differ within one sheet.
        connect(row, &QPushButton::clicked, this, [this, label] { choose(label); });
        column->addWidget(row);
        entries_.append({s.label, s.action});
    }
    column->addSpacing(8);
}

QStringList ConversationActionsSheet::entryLabels() const {
    QStringList labels;
    for (const Entry& e : entries_) {
        labels << e.label;
    }
    return labels;
}

bool ConversationActionsSheet::choose(const QString& label) {
    for (const Entry& e : entries_) {
        if (e.label != label) {
            continue;
        }
        // Copied because closing the overlay may destroy this sheet and entries_ with it; past
        // that point no member is touched.
        const std::function<void()> action = e.action;
        // The sheet closes first; the callback runs after.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            // Only the nearest overlay is closed. When the sheet lies in none, the walk ends at
            // the top and the action still runs.
            if (auto* overlay = qobject_cast<ModalOverlay*>(w)) {
                overlay->done(label);
                break;
            }
        }
        action();
        return true;
    }
    return false;
}

QCoro::Task<void> ConversationActionsSheet::show(QWidget* anchor, const ConversationFlags& flags, const QString& title,
                                                 ConversationActionCallbacks callbacks) {
    auto* content = new ConversationActionsSheet(title, flags, QDateTime::currentDateTime(), std::move(callbacks));
    auto* sheet = new BottomSheet(anchor, content);
    sheet->open();
    // The result is not needed here, as choose() runs the action itself. The reference parameters
    // are used before this suspension, not after it.
    co_await sheet->result();
}

}  // namespace brenvoly
