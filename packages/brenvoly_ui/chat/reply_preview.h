#pragma once
// The reply bar above the composer: an orange strip, the quoted sender over the preview line,
// and a close button when the caller can cancel the reply. (Inside a bubble the quote block is
// painted by MessageBubble.) Without a message it shows the fallback "Antwort".
#include <QWidget>
#include <functional>
#include <optional>

#include "shared/models/message.h"

namespace brenvoly::ui {

class ChatIconButton;

class ReplyPreview : public QWidget {
    Q_OBJECT
public:
    // `onCancel` empty: no close button.
    ReplyPreview(std::optional<Message> message, std::function<void()> onCancel, QWidget* parent = nullptr);

    QString senderLine() const { return sender_; }
    QString previewLine() const { return text_; }
    ChatIconButton* closeButton() const { return close_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool fallback_;
    QString sender_;
    QString text_;
    ChatIconButton* close_ = nullptr;
};

}  // namespace brenvoly::ui
