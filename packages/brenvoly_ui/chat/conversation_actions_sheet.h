#pragma once
// The sheet of actions on one conversation: pin or unpin, mute for a preset or unmute, knock,
// archive or take out of the archive. Each entry closes the sheet, then calls its callback.
#include <QDateTime>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "brenvoly_ui/chat/conversation_flags.h"
#include "brenvoly_ui/chat/mute_duration.h"

namespace brenvoly {

struct ConversationActionCallbacks {
    std::function<void()> onTogglePin;
    // The mute end in UTC, or none to unmute.
    std::function<void(std::optional<QDateTime>)> onMute;
    std::function<void()> onKnock;
    std::function<void()> onToggleArchive;
};

class ConversationActionsSheet : public QWidget {
    Q_OBJECT
public:
    // `now` decides whether the conversation counts as muted and starts a chosen mute.
    ConversationActionsSheet(QString title, ConversationFlags flags, QDateTime now, ConversationActionCallbacks callbacks,
                             QWidget* parent = nullptr);

    // Opens the sheet over the window of `anchor`; ends when it closed (chosen or dismissed).
    static QCoro::Task<void> show(QWidget* anchor, const ConversationFlags& flags, const QString& title,
                                  ConversationActionCallbacks callbacks);

    // The entry labels, top to bottom.
    QStringList entryLabels() const;
    // Chooses the entry with `label` as a tap would (closing the sheet it lies in first).
    bool choose(const QString& label);

private:
    struct Entry {
        QString label;
        std::function<void()> action;
    };
    QList<Entry> entries_;
};

}  // namespace brenvoly
