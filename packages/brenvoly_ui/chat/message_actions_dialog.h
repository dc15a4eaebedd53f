#pragma once
// The message actions dialog of a long press on a bubble: the message's text, the four quick
// reactions and the actions on the message. Every choice closes the dialog first; the caller
// then acts on the answer.
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "shared/models/message.h"
#include "shared/models/signal_reaction.h"

class QFont;
class QWidget;

namespace brenvoly {

namespace ui {
class GlassDialog;
}

enum class MessageAction { reply, vaporReply, copy, forward, recall, remove, select };

struct MessageActionChoice {
    std::optional<MessageAction> action;      // an entry was chosen
    std::optional<SignalReaction> reaction;   // a reaction was tapped
    bool dismissed() const { return !action && !reaction; }
};

class MessageActionsDialog {
public:
    // The dialog's content. Recall is offered as the caller decided when the dialog opened
    // (own message within the recall window); forward only for messages that are not vapor.
    static ui::GlassDialog* build(const Message& message, bool recallOffered);
    // The labels of the entries shown, in order.
    static QStringList entryLabels(const Message& message, bool recallOffered);
    // Opens the dialog over the window of `anchor`; answers when it closed.
    static QCoro::Task<MessageActionChoice> show(QWidget* anchor, Message message, bool recallOffered);
    // `text` in at most three lines of `width`, the last cut with an ellipsis.
    static QString threeLines(const QString& text, const QFont& font, int width);
    // The answer carried by the dialog's result value.
    static MessageActionChoice choiceOf(const QVariant& result);
};

}  // namespace brenvoly
