#pragma once
// The input area at the bottom of an open chat: the reply bar, the vapor bar in vapor mode, and
// the row with the vapor toggle, the attachment button, the text field and the send-or-record
// button; while a voice message is recorded, the recording bar takes the row's place.
//
// The composer keeps view state only. Every action leaves through a callback; the one
// exception is the voice recorder, which it drives itself and whose finished recording it hands
// to onSendVoice. The chat panel reaches it through a ChatComposerController.
#include <QByteArray>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "shared/models/message.h"
#include "shared/models/vapor_timer.h"

class QLabel;
class QStackedWidget;

namespace brenvoly {

class VoiceRecorder;
class ChatComposer;

// The chat panel's handle to the composer shown; it outlives composers.
class ChatComposerController {
public:
    ChatComposerController() = default;
    ~ChatComposerController();
    ChatComposerController(const ChatComposerController&) = delete;
    ChatComposerController& operator=(const ChatComposerController&) = delete;

    // The attached composer's text, untrimmed; "" without one.
    QString text() const;
    // The attached composer takes `text` only when its own trimmed text is empty and `text` is
    // not: the cursor then stands after the last character. Without a composer nothing happens.
    void setTextIfEmpty(const QString& text);
    ChatComposer* composer() const { return composer_; }

private:
    friend class ChatComposer;
    QPointer<ChatComposer> composer_;
};

struct ChatComposerCallbacks {
    // The trimmed text to send; answers whether the message was kept. The field keeps the text
    // until then and lets it go only when it was kept (and the text was not changed meanwhile);
    // otherwise it stays for another try. No second text is handed over while one is pending.
    std::function<QCoro::Task<bool>(QString)> onSendText;
    std::function<void()> onPickImage;
    std::function<void()> onPickVideo;
    std::function<void()> onPickFile;
    std::function<void(const QByteArray&, int seconds)> onSendVoice;
    std::function<void(bool on, std::optional<VaporTimer>)> onVaporModeChanged;
    std::function<void()> onCancelReply;
    // The user edited the text (not the composer's own changes).
    std::function<void()> onTextChanged;
};

namespace ui {
class ChatIconButton;
class ReplyPreview;
class VaporBar;
}  // namespace ui

class ChatComposer : public QWidget {
    Q_OBJECT
public:
    ChatComposer(VoiceRecorder* recorder, ChatComposerController* controller, ChatComposerCallbacks callbacks,
                 QWidget* parent = nullptr);
    ~ChatComposer() override;

    // The message being answered: none clears the typed text when a reply was set before.
    void setReply(std::optional<QString> replyToId, std::optional<Message> replyTo);
    void setPeerJid(const QString& jid);
    // Enter alone sends (one line); otherwise Shift+Enter sends and Enter breaks the line.
    void setEnterSends(bool enterSends);
    void setController(ChatComposerController* controller);
    // Tests pass a short interval for the recording ticker.
    void setTickInterval(std::chrono::milliseconds interval);

    void requestInputFocus();
    void enterVaporMode();
    // Shows vapor mode on or off with its lifetime as the panel holds it, without reporting it
    // back through onVaporModeChanged.
    void setVaporState(bool on, std::optional<VaporTimer> timer);
    // Empties the text field (not reported as an edit).
    void clearText();
    void showAttachmentPicker();

    QString text() const;
    bool isVaporMode() const { return vaporMode_; }
    std::optional<VaporTimer> vaporTimer() const { return vaporTimer_; }
    bool isRecording() const { return recording_; }
    bool isBusy() const { return busy_; }
    // A text was handed over and its answer is awaited.
    bool isSending() const { return sending_; }
    std::chrono::milliseconds elapsed() const { return elapsed_; }
    // Sending is possible: a non-blank text, or vapor mode.
    bool canSend() const;

    // Height of the text field while it holds one line: that of the buttons beside it.
    static constexpr int kOneLineFieldHeight = 44;

    // "00:07", "01:05", "125:00".
    static QString formatElapsed(std::chrono::milliseconds elapsed);

    // Parts, for the panel's focus handling and for tests.
    QPlainTextEdit* textField() const { return field_; }
    ui::ChatIconButton* sendButton() const { return send_; }
    ui::ChatIconButton* vaporToggle() const { return vaporToggle_; }
    ui::ChatIconButton* attachButton() const { return attach_; }
    ui::ChatIconButton* stopButton() const { return stop_; }
    ui::ChatIconButton* cancelRecordingButton() const { return cancelRec_; }
    ui::VaporBar* vaporBar() const { return vaporBar_; }
    ui::ReplyPreview* replyBar() const { return replyBar_; }
    QLabel* recordingLabel() const { return recordingLabel_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class ChatComposerController;
    void takeTextIfEmpty(const QString& text);
    void send();
    QCoro::Task<void> handOver(QString text);
    void exitVapor();
    void onVaporSelected(VaporTimer timer);
    QCoro::Task<void> startRecording();
    QCoro::Task<void> stopRecording();
    QCoro::Task<void> cancelRecording();
    void onRecorderState(bool recording);
    void refresh();
    void updateFieldHeight();
    // Puts the hint into the field, cut to the field's width.
    void showHint();
    static QFont fieldFont();
    void setFieldText(const QString& text);

    QPointer<VoiceRecorder> recorder_;
    ChatComposerController* controller_ = nullptr;
    ChatComposerCallbacks callbacks_;
    std::optional<QString> replyToId_;
    QString peerJid_;
    bool enterSends_ = true;

    bool recording_ = false;
    bool busy_ = false;
    bool sending_ = false;
    bool vaporMode_ = false;
    std::optional<VaporTimer> vaporTimer_;
    std::chrono::milliseconds elapsed_{0};
    QTimer ticker_;
    bool ownChange_ = false;
    // The field's hint as a whole; the field shows it cut with "…" when it is too narrow for it.
    QString hint_;

    QWidget* replyHolder_ = nullptr;
    ui::ReplyPreview* replyBar_ = nullptr;
    ui::VaporBar* vaporBar_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QPlainTextEdit* field_ = nullptr;
    ui::ChatIconButton* vaporToggle_ = nullptr;
    ui::ChatIconButton* attach_ = nullptr;
    ui::ChatIconButton* send_ = nullptr;
    ui::ChatIconButton* stop_ = nullptr;
    ui::ChatIconButton* cancelRec_ = nullptr;
    QLabel* recordingLabel_ = nullptr;
    QWidget* recordingBar_ = nullptr;
};

}  // namespace brenvoly
