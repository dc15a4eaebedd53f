#pragma once
// The chat panel of the selected conversation: the header (or the selection bar while messages
// are selected), the timeline over the engine's live message list with its date rows, unread
// divider and jump-to-end button, and the composer. One panel serves every conversation in turn:
// a change of peer keeps the widget and saves the previous draft.
//
// It reads the chat engine and the profile service with change subscription and hands every
// send, action and command to the engine and the services; it owns view state only (reply
// target, vapor mode, selection, highlight, drafts' timer, the first unread message).
#include <QPointer>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "brenvoly_ui/chat/chat_composer.h"
#include "brenvoly_ui/chat/chat_entry_cache.h"
#include "brenvoly_ui/chat/image_lightbox.h"
#include "brenvoly_ui/chat/chat_jump.h"
#include "brenvoly_ui/chat/message_selection.h"
#include "brenvoly_ui/common/once_per_turn.h"
#include "shared/models/message.h"
#include "shared/models/signal_reaction.h"
#include "shared/models/vapor_timer.h"

namespace brenvoly {

class AppRouter;
class ChatCommand;
class ChatPanelHeader;
class ChatProvider;
class ChatTimelineView;
class ConversationFlagsService;
class FilePicker;
class MediaLoader;
class MessageRecallService;
class PreferencesService;
class ProfileService;
class ServerVoicePlayer;
class SessionService;
class UrlLauncher;
class WebRtcService;
class WebSocketBridgeService;
class VoiceRecorder;
namespace ui {
class ScrollToBottomButton;
class SelectionAppBar;
}  // namespace ui

class ChatPanel : public QWidget {
    Q_OBJECT
public:
    // The timeline follows new rows while the view is at most this far from its end.
    static constexpr int kFollowDistance = 150;
    static constexpr std::chrono::milliseconds kDraftDelay{2000};
    static constexpr std::chrono::milliseconds kHighlight{1600};
    // The timeline holds the newest this many messages at first and grows by as many whenever
    // the view nears its top (a jump or the unread divider widen it at once).
    static constexpr qsizetype kWindow = 200;

    explicit ChatPanel(AppRouter& router, QWidget* parent = nullptr);
    ~ChatPanel() override;

    // The open conversation (a normalised JID). Another peer than before saves the previous
    // draft, resets the reply target, vapor mode and the composer, and shows the new one.
    void setPeer(const QString& jid);
    const QString& peer() const { return peer_; }
    // The address of the image shown enlarged instead of the panel; none shows the panel.
    void setLightbox(const std::optional<QString>& address);
    void focusComposer();

    // ---- State (read by tests and the main screen) -----------------------------------------
    const std::optional<Message>& replyTarget() const { return replyTarget_; }
    bool vaporMode() const { return vaporMode_; }
    const std::optional<VaporTimer>& vaporTimer() const { return vaporTimer_; }
    const MessageSelection& selection() const { return selection_; }
    const std::optional<QString>& firstUnreadId() const { return firstUnreadId_; }
    const std::optional<QString>& lastSeenId() const { return lastSeenId_; }
    const std::optional<QString>& highlightedId() const { return highlightedId_; }
    bool jumpButtonShown() const { return jumpShown_; }
    // The timeline's messages without reaction messages (the window shown).
    const QList<Message>& filteredMessages() const { return cache_.messages(); }

    ChatPanelHeader* header() const { return header_; }
    ui::SelectionAppBar* selectionBar() const { return selectionBar_; }
    ChatTimelineView* timeline() const { return timeline_; }
    ChatComposer* composer() const { return composer_; }
    ui::ScrollToBottomButton* jumpButton() const { return jumpButton_; }
    QWidget* emptyState() const { return emptyState_; }
    ImageLightbox* lightbox() const { return lightboxView_; }
    ChatComposerController& composerController() { return controller_; }

    // ---- Operations the composer, the rows and the header reach ----------------------------
    // Sends what the composer hands over; answers whether it was kept (else the text stays in
    // the composer and a notice says why).
    QCoro::Task<bool> _handleSendText(QString text);
    void _handleVaporModeChanged(bool on, std::optional<VaporTimer> timer);
    void _handleReply(const Message& message);
    void _handleVaporReply(const Message& message);
    void _cancelReply();
    QCoro::Task<void> _pickImage();
    QCoro::Task<void> _pickVideo();
    QCoro::Task<void> _pickFile();
    void _handleSendFile(const QByteArray& bytes, const QString& name, const QString& mimeType);
    void _handleSendVoice(const QByteArray& audioBytes, int durationSeconds);
    // Says why when the file or voice message was not kept.
    QCoro::Task<void> _tellIfNotSent(QCoro::Task<bool> sending);
    void _fuehreBefehlAus(const ChatCommand& command);

    QCoro::Task<void> _showMessageActions(Message message);
    QCoro::Task<void> _showReactionPicker(Message message);
    void _showContextMenu(const Message& message, const QPoint& globalPos);
    void _handleReact(const Message& message, SignalReaction reaction);
    void _copyMessage(const Message& message);
    QCoro::Task<void> _handleRecall(Message message);
    void _handleDelete(const Message& message);
    void _handleForward(const Message& message);
    QCoro::Task<void> _forwardAll(QList<Message> messages);
    void _toggleSelect(const QString& id);
    void _clearSelection();
    void _copySelection(const QList<Message>& messages);
    QCoro::Task<void> _deleteSelection(QList<Message> messages);

    void _startCall(bool video, const std::optional<QString>& jid = std::nullopt, const QString& betreff = {});
    QCoro::Task<void> _showUserProfile(QString userName, bool online, QString peerJid);
    QCoro::Task<void> _showReportDialog(QString userName);
    QCoro::Task<void> _showContactInfo(QString userName, bool online, QList<Message> messages);
    QCoro::Task<void> _sucheUeberGeraete(QString text);
    // The header's "Suche": asks for the text, then searches across devices.
    QCoro::Task<void> _askSearch();
    void _zeigeHinweis(const QString& text);
    void _handleImageTap(const QString& address);
    // `link`: an address found in a message text (http and https open); otherwise the address
    // of a file message (only https addresses on the server open).
    void _handleFileTap(const QString& address, bool link = false);
    // The save button of a voice message: asks where (the message's file name offered), writes
    // the audio there and tells whether it did.
    QCoro::Task<void> _saveVoice(Message message, QString address);
    ServerVoicePlayer* voicePlayer() const { return voice_; }
    QCoro::Task<void> _jumpToMessage(QString id);

    // The text copied for one message: the display text of a vapor message, the body of a
    // text, the file name of a file, else the preview ("📷 Foto").
    static QString copyTextOf(const Message& message);
    // The notice shown when an address is refused.
    static QString refusedAddressNotice();
    // The notice shown when a voice message to be saved holds no audio.
    static QString voiceNotAudioNotice();

signals:
    void backRequested();
    // An image of the timeline or the contact info was tapped: the main screen shows it enlarged.
    void imageTapped(const QString& address);
    void lightboxClosed();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleRebuild() { rebuildSoon_.request(); }
    void rebuild();
    QList<Message> shownMessages(const QList<Message>& all);
    void growWindow(qsizetype to);
    void _captureFirstUnread();
    bool _isNearBottom() const;
    void _handleEntryCountChanged(int count, bool wasNearBottom);
    void _scrollToBottom(bool animated = true);
    void _onScroll();
    void _updateLastSeen(const QList<Message>& filtered);
    void _entwurfSpaeter();
    void _sichereEntwurf(const QString& jid);
    void _holeEntwurf();
    void onTextEdited();
    void placeJumpButton();
    QString ownJid() const;
    bool isOwn(const Message& message) const;
    bool isOwnNormalized(const Message& message) const;
    // Not counted by the unread divider: the user's own messages and those read in this chat.
    bool isReadForDivider(const Message& message) const;
    QString peerUserName() const;
    QString senderNameOf(const Message& message) const;

    AppRouter& router_;
    ChatProvider& chat_;
    ProfileService& profiles_;
    SessionService& session_;
    MessageRecallService& recall_;
    PreferencesService& prefs_;
    ConversationFlagsService& flags_;
    WebSocketBridgeService& bridge_;
    WebRtcService* webrtc_ = nullptr;
    FilePicker* picker_ = nullptr;
    UrlLauncher* launcher_ = nullptr;
    QString serverHost_;
    int serverPort_ = 443;
    std::function<QString(const QString&)> resolve_;
    MediaLoader* loader_ = nullptr;
    ServerVoicePlayer* voice_ = nullptr;
    VoiceRecorder* recorder_ = nullptr;

    QString peer_;
    std::optional<Message> replyTarget_;
    bool vaporMode_ = false;
    std::optional<VaporTimer> vaporTimer_;
    ChatComposerController controller_;
    QTimer draftTimer_;
    int lastEntryCount_ = 0;
    bool jumpShown_ = false;
    std::optional<QString> lastSeenId_;
    ChatEntryCache cache_;
    std::optional<QString> firstUnreadId_;
    // The peer's messages that were unread when the chat was opened; what arrives while it is
    // open is read and does not join the divider's count.
    QSet<QString> unreadIds_;
    ChatJump jump_;
    std::optional<QString> highlightedId_;
    QTimer highlightTimer_;
    MessageSelection selection_;
    std::optional<QString> lightboxAddress_;
    ui::OncePerTurn rebuildSoon_{this, [this] { rebuild(); }};
    // A command in vapor mode: the composer leaves vapor mode after every send; the panel keeps it.
    bool keepVaporOnce_ = false;
    std::optional<QString> shownReplyId_;
    QString shownOwnJid_;
    std::pair<bool, int> shownRecall_{false, -1};
    std::optional<QString> windowFirstId_;
    qsizetype windowStart_ = 0;

    QStackedWidget* root_;
    QWidget* column_;
    QStackedWidget* topBar_;
    ChatPanelHeader* header_;
    ui::SelectionAppBar* selectionBar_;
    QWidget* timelineArea_;
    QStackedWidget* timelineStack_;
    QWidget* emptyState_;
    ChatTimelineView* timeline_;
    ui::ScrollToBottomButton* jumpButton_;
    ChatComposer* composer_;
    QPointer<ImageLightbox> lightboxView_;
    // What had the focus when the viewer opened; it gets it back when the viewer closes.
    QVariantAnimation scrollAnimation_;
};

}  // namespace brenvoly
