/*
 * Lets the user write, send or record a message, with a stack that shows either the text row or
 * the recording bar. Members hold the state (vapor mode, reply, recording, work in progress), and
 * refresh() rebuilds the look from it, so code that changes state calls it afterwards. User
 * actions leave through the callbacks. Sending and recording are coroutines that may outlive the
 * widget, so they test a QPointer after an await before touching members. The controller and the
 * composer point at each other, and each clears the other's pointer when it is destroyed.
 */
#include "brenvoly_ui/chat/chat_composer.h"

#include "brenvoly_ui/chat/chat_icon_button.h"
#include "brenvoly_ui/chat/reply_preview.h"
#include "brenvoly_ui/chat/vapor_bar.h"
#include "brenvoly_ui/chat/voice_recorder.h"
#include "brenvoly_ui/common/accessible_roles.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/common/text_elide.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "shared/util/async.h"
#include "shared/util/log.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBlock>
#include <QVBoxLayout>
#include <cmath>
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

using namespace ui;

// ---- controller -----------------------------------------------------------------------------------

ChatComposerController::~ChatComposerController() {
    // The composer may have been given another controller since; its pointer is cleared only if it
    // still leads here.
    if (composer_ && composer_->controller_ == this) {
        composer_->controller_ = nullptr;
    }
}

QString ChatComposerController::text() const {
    // Without an attached composer the text reads as empty, and setTextIfEmpty() does nothing.
    return composer_ ? composer_->text() : QString();
}

void ChatComposerController::setTextIfEmpty(const QString& text) {
    if (composer_) {
        composer_->takeTextIfEmpty(text);
    }
}

// ---- composer --------------------------------------------------------------------------------------

ChatComposer::ChatComposer(VoiceRecorder* recorder, ChatComposerController* controller,
                           ChatComposerCallbacks callbacks, QWidget* parent)
    : QWidget(parent), recorder_(recorder), callbacks_(std::move(callbacks)) {
    setAttribute(Qt::WA_StyledBackground, false);
    auto* column = new QVBoxLayout(this);
    // The top margin of 1 leaves room for the line that paintEvent() draws along the upper edge.
    column->setContentsMargins(0, 1, 0, 0);
    column->setSpacing(0);

    replyHolder_ = new QWidget(this);
    auto* replyLayout = new QVBoxLayout(replyHolder_);
    replyLayout->setContentsMargins(12, 8, 12, 0);
    replyHolder_->hide();
    column->addWidget(replyHolder_);

    vaporBar_ = new VaporBar(std::nullopt, [this](VaporTimer t) { onVaporSelected(t); }, [this] { exitVapor(); }, this);
    vaporBar_->hide();
    column->addWidget(vaporBar_);

    stack_ = new QStackedWidget(this);
    column->addWidget(stack_);

    // Composer row.
    auto* row = new QWidget(stack_);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(8, 8, 8, 8);
    rowLayout->setSpacing(0);
    vaporToggle_ = new ChatIconButton(ChatIcon::Bolt, QColor::fromRgba(colors::orange), 20, QStringLiteral("Vapor"), row);
    attach_ = new ChatIconButton(ChatIcon::Attach, QColor::fromRgba(colors::grey), 20,
                                 QStringLiteral("Anhang hinzufügen"), row);
    field_ = new QPlainTextEdit(row);
    field_->setObjectName(QStringLiteral("composerField"));
    field_->setFont(fieldFont());
    field_->setTabChangesFocus(true);
    field_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    field_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    field_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Two filters are needed: key presses are taken from the field itself, while the width for the
    // hint changes with its viewport.
    field_->installEventFilter(this);
    field_->viewport()->installEventFilter(this);
    send_ = new ChatIconButton(ChatIcon::Mic, QColor::fromRgba(colors::black), 18, QString(), row);
    rowLayout->addWidget(vaporToggle_, 0, Qt::AlignBottom);
    rowLayout->addWidget(attach_, 0, Qt::AlignBottom);
    rowLayout->addWidget(field_, 1, Qt::AlignBottom);
    rowLayout->addSpacing(8);
    rowLayout->addWidget(send_, 0, Qt::AlignBottom);
    stack_->addWidget(row);

    // Recording bar.
    recordingBar_ = new QWidget(stack_);
    auto* recLayout = new QHBoxLayout(recordingBar_);
    recLayout->setContentsMargins(8, 8, 8, 8);
    recLayout->setSpacing(0);
    auto* mic = new ui::PlainLabel(recordingBar_);
    QPixmap micPm(24, 24);
    micPm.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is handed to the label; a pixmap
        // should not be copied while it is being painted on.
        QPainter mp(&micPm);
        paintChatIcon(mp, ChatIcon::Mic, QRectF(0, 0, 24, 24), QColor::fromRgba(colors::red));
    }
    mic->setPixmap(micPm);
    recordingLabel_ = new ui::PlainLabel(recordingBar_);
    applyTextStyle(recordingLabel_, TextStyle{colors::red, 14, QFont::Normal});
    cancelRec_ = new ChatIconButton(ChatIcon::Bin, QColor::fromRgba(colors::grey), 24,
                                    QStringLiteral("Aufnahme abbrechen"), recordingBar_);
    stop_ = new ChatIconButton(ChatIcon::StopCircle, QColor::fromRgba(colors::red), 28,
                               QStringLiteral("Aufnahme stoppen und senden"), recordingBar_);
    recLayout->addWidget(mic);
    recLayout->addSpacing(8);
    recLayout->addWidget(recordingLabel_, 1);
    recLayout->addWidget(cancelRec_);
    recLayout->addWidget(stop_);
    stack_->addWidget(recordingBar_);

    connect(vaporToggle_, &QAbstractButton::clicked, this, [this] {
        if (vaporMode_) {
            exitVapor();
        } else {
            enterVaporMode();
        }
    });
    connect(attach_, &QAbstractButton::clicked, this, &ChatComposer::showAttachmentPicker);
    // One button with two jobs: it sends when canSend() holds, else it starts a recording. In
    // vapor mode canSend() is true even for an empty field, so no recording starts from there.
    connect(send_, &QAbstractButton::clicked, this, [this] {
        if (canSend()) {
            send();
        } else {
            startDetached(startRecording(), QStringLiteral("starting a voice recording"));
        }
    });
    connect(stop_, &QAbstractButton::clicked, this,
            [this] { startDetached(stopRecording(), QStringLiteral("stopping a voice recording")); });
    connect(cancelRec_, &QAbstractButton::clicked, this,
            [this] { startDetached(cancelRecording(), QStringLiteral("cancelling a voice recording")); });
    // Runs for typed text and for setFieldText() alike. ownChange_ keeps changes made by the
    // composer itself from being reported as typing, while height and look follow in both cases.
    connect(field_, &QPlainTextEdit::textChanged, this, [this] {
        updateFieldHeight();
        refresh();
        if (!ownChange_ && callbacks_.onTextChanged) {
            callbacks_.onTextChanged();
        }
    });
    ticker_.setInterval(1000);
    // The time is read from the recorder and not counted in ticks, so a late tick does not make it
    // drift.
    connect(&ticker_, &QTimer::timeout, this, [this] {
        if (recorder_) {
            elapsed_ = recorder_->elapsed();
        }
        refresh();
    });
    if (recorder_) {
        connect(recorder_, &VoiceRecorder::stateChanged, this, &ChatComposer::onRecorderState);
    }
    // These calls come last because refresh() and updateFieldHeight() use the widgets built above.
    // setEnterSends() also gives the field its first fixed height.
    setController(controller);
    setEnterSends(true);
    refresh();
}

ChatComposer::~ChatComposer() {
    // A controller that has since been attached to another composer keeps its new pointer.
    if (controller_ && controller_->composer_ == this) {
        controller_->composer_ = nullptr;
    }
}

void ChatComposer::setController(ChatComposerController* controller) {
    if (controller_ == controller) {
        return;
    }
    // The old controller is released only while it still points here, so one taken over by another
    // composer is left alone.
    if (controller_ && controller_->composer_ == this) {
        controller_->composer_ = nullptr;
    }
    controller_ = controller;
    if (controller_) {
        controller_->composer_ = this;
    }
}

void ChatComposer::setTickInterval(std::chrono::milliseconds interval) {
    ticker_.setInterval(static_cast<int>(interval.count()));
}

void ChatComposer::setReply(std::optional<QString> replyToId, std::optional<Message> replyTo) {
    // Worked out before replyToId_ is overwritten. Only the step from a reply to none counts as
    // cleared; replacing one reply with another, or clearing twice, leaves the typed text alone.
    const bool cleared = replyToId_.has_value() && !replyToId.has_value();
    replyToId_ = std::move(replyToId);
    if (replyBar_) {
        // Deletion waits for the event loop, because this can be reached from the bar's own cancel
        // callback, while its code is still running.
        replyBar_->deleteLater();
        replyBar_ = nullptr;
    }
    if (replyToId_) {
        replyBar_ = new ReplyPreview(std::move(replyTo), [this] {
            if (callbacks_.onCancelReply) {
                callbacks_.onCancelReply();
            }
        }, replyHolder_);
        replyHolder_->layout()->addWidget(replyBar_);
        replyHolder_->show();
    } else {
        replyHolder_->hide();
    }
    if (cleared) {
        // Ending a reply empties the field too, without a call to onTextChanged.
        setFieldText(QString());
    }
}

void ChatComposer::setPeerJid(const QString& jid) {
    peerJid_ = jid;
    refresh();
}

void ChatComposer::setEnterSends(bool enterSends) {
    enterSends_ = enterSends;
    updateFieldHeight();
}

void ChatComposer::requestInputFocus() {
    field_->setFocus(Qt::ShortcutFocusReason);
}

QString ChatComposer::text() const {
    return field_->toPlainText();
}

bool ChatComposer::canSend() const {
    // White space alone does not count as text, but a vapor message may be sent empty.
    return vaporMode_ || !text().trimmed().isEmpty();
}

QString ChatComposer::formatElapsed(std::chrono::milliseconds elapsed) {
    // Rounds down to whole seconds and treats negative times as zero. 75'500 ms give 75 s: 1
    // minute and 75 - 60 = 15 seconds, so "01:15".
    const qint64 total = std::max<qint64>(0, elapsed.count() / 1000);
    const qint64 minutes = total / 60;
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(total - 60 * minutes, 2, 10, QLatin1Char('0'));
}

void ChatComposer::setFieldText(const QString& text) {
    // textChanged is emitted inside setPlainText(), so the flag has to be up around that call. The
    // cursor is moved afterwards because setPlainText() puts it at the start.
    ownChange_ = true;
    field_->setPlainText(text);
    QTextCursor cursor = field_->textCursor();
    cursor.movePosition(QTextCursor::End);
    field_->setTextCursor(cursor);
    ownChange_ = false;
}

void ChatComposer::takeTextIfEmpty(const QString& text) {
    // A field holding only white space counts as empty and is overwritten; a real draft is kept.
    if (!field_->toPlainText().trimmed().isEmpty() || text.isEmpty()) {
        return;
    }
    setFieldText(text);
    refresh();
}

void ChatComposer::send() {
    const QString trimmed = field_->toPlainText().trimmed();
    // sending_ stops a second Enter from sending the same text again while the first hand-over is
    // still waiting.
    if (sending_ || (trimmed.isEmpty() && !vaporMode_)) {
        return;
    }
    startDetached(handOver(trimmed), QStringLiteral("sending a message"));
}

// The text is taken by value because the coroutine needs its own copy after it is suspended.
// onSendText answers whether the message was taken; if not, the field and the vapor mode stay as
// they are, so the user can try again.
QCoro::Task<void> ChatComposer::handOver(QString text) {
    QPointer<ChatComposer> self(this);
    bool kept = true;
    if (callbacks_.onSendText) {
        sending_ = true;
        try {
            kept = co_await callbacks_.onSendText(text);
        } catch (const std::exception& e) {
            // An exception counts as a refused message: it is logged and the text stays in the
            // field.
            kept = false;
            logLine(QStringLiteral("Sending failed: ") + QString::fromUtf8(e.what()));
        }
        // The composer may have been destroyed during the await; this check must come before
        // sending_ is written.
        if (!self) {
            co_return;
        }
        sending_ = false;
    }
    if (kept) {
        // What the user typed after pressing Enter is not thrown away with the sent text.
        if (field_->toPlainText().trimmed() == text) {
            setFieldText(QString());
        }
        // Vapor mode lasts for one message. exitVapor() also reports the change through the
        // callback.
        if (vaporMode_) {
            exitVapor();
        }
    }
    refresh();
}

void ChatComposer::enterVaporMode() {
    vaporMode_ = true;
    // A timer that is already set is kept; otherwise one minute is preselected, so the callback
    // below receives a timer.
    if (!vaporTimer_) {
        vaporTimer_ = VaporTimer::minute1;
    }
    refresh();
    if (callbacks_.onVaporModeChanged) {
        callbacks_.onVaporModeChanged(true, vaporTimer_);
    }
}

// Sets the state from outside without calling onVaporModeChanged, so an owner that passes its
// state in gets no echo. Switching off drops the timer, as exitVapor() does.
void ChatComposer::setVaporState(bool on, std::optional<VaporTimer> timer) {
    vaporMode_ = on;
    vaporTimer_ = on ? timer : std::nullopt;
    refresh();
}

void ChatComposer::clearText() {
    setFieldText(QString());
    refresh();
}

void ChatComposer::onVaporSelected(VaporTimer timer) {
    vaporTimer_ = timer;
    refresh();
    if (callbacks_.onVaporModeChanged) {
        // Reports the mode as on, because refresh() shows the bar with the timers only in vapor
        // mode.
        callbacks_.onVaporModeChanged(true, timer);
    }
}

void ChatComposer::exitVapor() {
    vaporMode_ = false;
    vaporTimer_.reset();
    refresh();
    if (callbacks_.onVaporModeChanged) {
        callbacks_.onVaporModeChanged(false, std::nullopt);
    }
}

void ChatComposer::showAttachmentPicker() {
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(8, 12, 8, 12);
    struct Entry {
        QString label;
        ChatIcon icon;
        QRgb color;
        std::function<void()> action;
    };
    QPointer<ChatComposer> self(this);
    // The entries copy the callbacks, so the sheet does not reach back into the composer for them.
    // The voice entry does need the composer and checks that it still exists.
    const QList<Entry> entries{
        {QStringLiteral("Bild"), ChatIcon::Image, colors::orange, callbacks_.onPickImage},
        {QStringLiteral("Video"), ChatIcon::Film, colors::orange, callbacks_.onPickVideo},
        {QStringLiteral("Datei"), ChatIcon::File, colors::orange, callbacks_.onPickFile},
        {QStringLiteral("Sprachnachricht"), ChatIcon::Mic, colors::red,
         [self] {
             if (self) {
                 startDetached(self->startRecording(), QStringLiteral("starting a voice recording"));
             }
         }},
    };
    // The attachment sheet has the corners of the App's surfaces (12), not the larger ones of
    // the other bottom sheets.
    auto* sheet = new BottomSheet(this, content, AppShape::surfaceRadius());
    for (const Entry& e : entries) {
        auto* button = new QPushButton(chatIcon(e.icon, QColor::fromRgba(e.color)), e.label, content);
        AppTheme::setButtonStyle(button, ButtonStyle::Text);
        button->setIconSize(QSize(20, 20));
        button->setMinimumHeight(AppTheme::minTouchTarget());
        button->setStyleSheet(QStringLiteral("text-align: left; padding-left: 16px;"));
        layout->addWidget(button);
        // The action is captured by copy, since the list of entries is gone by the time of a
        // click. The sheet is closed first, so that whatever the action opens does not compete
        // with it. An entry without a callback just closes the sheet.
        connect(button, &QPushButton::clicked, sheet, [sheet, action = e.action] {
            sheet->done(QVariant(true));
            if (action) {
                action();
            }
        });
    }
    sheet->open();
}

// ---- recording --------------------------------------------------------------------------------------

QCoro::Task<void> ChatComposer::startRecording() {
    // busy_ is set while a stop or cancel is under way; no new recording may begin until it has
    // finished.
    if (busy_ || !recorder_) {
        co_return;
    }
    QPointer<ChatComposer> self(this);
    QPointer<VoiceRecorder> recorder(recorder_);
    const bool started = co_await recorder->startRecording();
    if (!self || !started) {
        co_return;
    }
    // Set only after the recorder has reported success, so the bar does not appear for a start
    // that failed.
    recording_ = true;
    elapsed_ = std::chrono::milliseconds(0);
    refresh();
    ticker_.stop();
    ticker_.start();
}

QCoro::Task<void> ChatComposer::stopRecording() {
    if (busy_ || !recorder_) {
        co_return;
    }
    QPointer<ChatComposer> self(this);
    QPointer<VoiceRecorder> recorder(recorder_);
    // Set before the await: if the recorder reports its stop through stateChanged meanwhile,
    // onRecorderState() sees busy_ and does not start a second stop.
    busy_ = true;
    ticker_.stop();
    // Taken before the reset below. This is the time last shown in the bar, rounded down to
    // seconds: 4'900 ms give 4.
    const int seconds = static_cast<int>(elapsed_.count() / 1000);
    std::optional<QByteArray> bytes;
    try {
        bytes = co_await recorder->stopRecording();
    } catch (...) {
        // Only busy_ is released on failure. recording_ stays set, so the bar remains and the user
        // can press stop or cancel again.
        if (self) {
            self->busy_ = false;
        }
        throw;
    }
    if (!self) {
        co_return;
    }
    busy_ = false;
    recording_ = false;
    elapsed_ = std::chrono::milliseconds(0);
    refresh();
    // The state is already reset when the callback runs. A recording without data is dropped
    // silently, which also covers a recorder that was stopped elsewhere.
    if (bytes && !bytes->isEmpty() && callbacks_.onSendVoice) {
        callbacks_.onSendVoice(*bytes, seconds);
    }
}

QCoro::Task<void> ChatComposer::cancelRecording() {
    if (!recorder_) {
        co_return;
    }
    QPointer<ChatComposer> self(this);
    QPointer<VoiceRecorder> recorder(recorder_);
    ticker_.stop();
    // Keeps onRecorderState() from answering the recorder's own stop signal with stopRecording(),
    // which could send what the user is throwing away.
    busy_ = true;
    try {
        co_await recorder->cancelRecording();
    } catch (...) {
        if (self) {
            self->busy_ = false;
        }
        throw;
    }
    if (!self) {
        co_return;
    }
    busy_ = false;
    recording_ = false;
    elapsed_ = std::chrono::milliseconds(0);
    refresh();
}

void ChatComposer::onRecorderState(bool recording) {
    // Acts only when the bar is open and no stop or cancel of our own is running; those close the
    // bar themselves.
    if (!recording && recording_ && !busy_) {
        // Stopped elsewhere: the recorder is idle, its stop gives nothing, the bar closes.
        startDetached(stopRecording(), QStringLiteral("closing a voice recording"));
    }
}

// ---- keys and look ------------------------------------------------------------------------------------

bool ChatComposer::eventFilter(QObject* watched, QEvent* event) {
    // The hint is cut to the width of the viewport, so a new width needs a new cut.
    if (watched == field_->viewport() && event->type() == QEvent::Resize) {
        showHint();
    }
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Modifiers are not looked at, so Shift+Enter sends as well. Returning true swallows the
        // key, and no line break reaches the field.
        if (enterSends_ && enter) {
            // One line: Enter submits.
            send();
            return true;
        }
        // In this mode plain Return goes on to the field and breaks the line; Shift+Return sends.
        if (!enterSends_ && key->key() == Qt::Key_Return && (key->modifiers() & Qt::ShiftModifier)) {
            send();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatComposer::updateFieldHeight() {
    // One line is as high as the buttons beside it (44), its text centred in it; each further
    // line (up to 4, when Enter does not send) adds one line height.
    const QFontMetrics fm(fieldFont());
    const int lineH = fm.lineSpacing();
    int lines = 1;
    if (!enterSends_) {
        // The layout of a QPlainTextEdit reports its height in lines, not pixels, and wrapped
        // lines count. Beyond four lines the field stops growing and scrolls.
        lines = std::clamp(static_cast<int>(field_->document()->documentLayout()->documentSize().height()), 1, 4);
    }
    // With a line spacing of 17, three lines give 44 + 2 * 17 = 78.
    field_->setFixedHeight(kOneLineFieldHeight + (lines - 1) * lineH);
}

void ChatComposer::showHint() {
    // The field draws its hint from the document margin on and would wrap a hint too wide for
    // it into lines that the one-line field cuts: a narrow field shows it cut with "…" instead.
    const int margin = static_cast<int>(std::ceil(field_->document()->documentMargin()));
    // The margin is taken off on both sides, since the hint is drawn inside it.
    const int width = field_->viewport()->width() - 2 * margin;
    const QString shown = elideToWidth(hint_, QFontMetrics(field_->viewport()->font()), width);
    if (shown != field_->placeholderText()) {
        field_->setPlaceholderText(shown);
    }
}

QFont ChatComposer::fieldFont() {
    return AppTheme::baseFont(14);
}

// Runs on each text change and each tick, so it must not change the field's text: that would emit
// textChanged and lead back here.
void ChatComposer::refresh() {
    const bool vapor = vaporMode_;
    const QRgb accent = vapor ? colors::cyan : colors::orange;
    vaporToggle_->setColor(QColor::fromRgba(accent));
    vaporBar_->setVisible(vapor);
    vaporBar_->setSelected(vaporTimer_);
    hint_ = vapor ? QStringLiteral("💨 Vapor-Nachricht...") : QStringLiteral("Nachricht...");
    setPlaceholder(field_, hint_);  // screen readers read the whole hint
    // Comes after hint_ is set and after the call above, so that the cut version is the one the
    // field ends up showing.
    showHint();
    field_->setAccessibleName(QStringLiteral("Nachricht an ") + peerJid_ +
                              (vapor ? QStringLiteral(", Vapor-Modus aktiv") : QString()));
    // The vertical padding centres one line (and the hint) in the 44 px of a one-line field.
    const qreal docMargin = field_->document()->documentMargin();
    const int lineH = QFontMetrics(fieldFont()).lineSpacing();
    // The 2 stands for the border of 1 px above and below. With a document margin of 4 and a line
    // spacing of 17 this is (44 - 2 - 8 - 17) / 2 = 8.5, cut to 8. A font too tall for the field
    // gives 0 instead of a negative padding.
    const int padding = std::max(0, static_cast<int>((kOneLineFieldHeight - 2 - 2 * docMargin - lineH) / 2));
    field_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3;"
                                         " border-radius: 12px; padding: %4px 8px 0px 8px; font-size: 14px; }")
                              .arg(ui::cssRgb(colors::deepFill), ui::cssRgb(accent),
                                   ui::cssRgb(vapor ? colors::cyan : colors::darkBorder))
                              .arg(padding));
    const bool sendable = canSend();
    send_->setSurface(QColor::fromRgba(accent), 10, withOpacity(accent, vapor ? 0.3 : 0.25));
    // Vapor has to be tested first: canSend() is true in that mode, so the next branch would
    // otherwise hide the bolt.
    if (vapor) {
        send_->setIcon(ChatIcon::Bolt);
        send_->setLabel(QStringLiteral("Vapor-Nachricht senden"));
    } else if (sendable) {
        send_->setIcon(ChatIcon::Send);
        send_->setLabel(QStringLiteral("Nachricht senden"));
    } else {
        send_->setIcon(ChatIcon::Mic);
        send_->setLabel(QStringLiteral("Sprachnachricht aufnehmen"));
    }
    // Index 0 is the text row, because the constructor adds it to the stack before the recording
    // bar.
    stack_->setCurrentWidget(recording_ ? recordingBar_ : stack_->widget(0));
    const QString time = formatElapsed(elapsed_);
    recordingLabel_->setText(QStringLiteral("Aufnahme läuft... ") + time);
    recordingBar_->setAccessibleName(QStringLiteral("Sprachaufnahme läuft, ") + time);
}

void ChatComposer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(colors::surface));
    // Drawn after the background, which would otherwise cover it.
    p.fillRect(QRect(0, 0, width(), 1), QColor::fromRgba(colors::darkBorder));
}

}  // namespace brenvoly
