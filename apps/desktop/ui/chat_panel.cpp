/*
 * Shows one conversation and connects its timeline, composer, header and selection bar to the chat
 * provider, which holds the messages. User actions arrive as callbacks set up in the constructor;
 * those that have to wait run as detached coroutines and check on resuming that the panel still
 * exists. Changes flow back through rebuild, which takes a window of the message list, turns it
 * into entries and brings each child up to date, at once or through scheduleRebuild. setPeer must
 * come first, since rebuild does nothing without a peer. Reply target, vapor mode, selection,
 * window and unread marks belong to the open conversation and are reset when it changes.
 */
#include "desktop/ui/chat_panel.h"

#include <QApplication>
#include <QClipboard>
#include <QEasingCurve>
#include <QGuiApplication>
#include <QLabel>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include "brenvoly_ui/chat/chat_commands.h"
#include "brenvoly_ui/chat/chat_timeline_view.h"
#include "brenvoly_ui/chat/conversation_media.h"
#include "brenvoly_ui/chat/image_lightbox.h"
#include "brenvoly_ui/chat/selection_app_bar.h"
#include "brenvoly_ui/chat/unread_marker.h"
#include "brenvoly_ui/common/glass_dialog.h"
#include "brenvoly_ui/common/snackbar.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "brenvoly_ui/timeline/scroll_to_bottom_button.h"
#include "desktop/ui/app_router.h"
#include "desktop/ui/app_services.h"
#include "desktop/config/app_config.h"
#include "desktop/config/server_settings.h"
#include "desktop/platform/audio_player.h"
#include "desktop/platform/file_picker.h"
#include "desktop/platform/safe_file_name.h"
#include "desktop/platform/url_launcher.h"
#include "desktop/providers/chat_provider.h"
#include "desktop/services/audio_recording_service.h"
#include "desktop/services/conversation_flags_service.h"
#include "desktop/services/message_recall_service.h"
#include "desktop/services/preferences_service.h"
#include "desktop/services/profile_service.h"
#include "desktop/services/session_service.h"
#include "desktop/services/webrtc_service.h"
#include "desktop/services/websocket_bridge_service.h"
#include "desktop/ui/chat_panel_header.h"
#include "desktop/ui/storage_notice_banner.h"
#include "desktop/ui/forward_dialog.h"
#include "desktop/ui/message_actions_sheet.h"
#include "desktop/ui/peer_dialogs.h"
#include "desktop/ui/recording_voice_recorder.h"
#include "desktop/ui/server_media_loader.h"
#include "desktop/ui/server_voice_player.h"
#include "desktop/ui/web_context_menu.h"
#include "shared/api/file_upload_service_base.h"
#include "shared/api/support_api.h"
#include "shared/models/jid.h"
#include "shared/util/async.h"
#include "shared/util/bounded_text.h"
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

using namespace ui;

namespace {

// Keeps the order of the messages. It is handed to the entry cache as the filter and also used for
// the contact info, so both leave out the same messages.
QList<Message> withoutReactions(const QList<Message>& messages) {
    QList<Message> out;
    out.reserve(messages.size());
    for (const Message& m : messages) {
        if (!m.isReaction()) out.append(m);
    }
    return out;
}

// The area behind the timeline: the page colour with the terminal grid.
class GridArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Lines start at the top left corner and repeat every 28 pixels, so an area 60 pixels wide
    // gets vertical lines at 0, 28 and 56.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgba(colors::page));
        p.setPen(QPen(withOpacity(colors::orange, 0.03), 1.0));
        for (int x = 0; x < width(); x += 28) p.drawLine(QPointF(x, 0), QPointF(x, height()));
        for (int y = 0; y < height(); y += 28) p.drawLine(QPointF(0, y), QPointF(width(), y));
    }
};

// The part before the first '@'. A string without '@' comes back whole, an empty one stays empty.
QString userNameOf(const QString& jid) { return jid.section(QLatin1Char('@'), 0, 0); }

}  // namespace

// Services fetched with get in this list have to be registered; those asked for with has further
// down are optional, and the actions that need them check first. The widgets made here have no
// parent yet and get one when they join a stack or layout below.
ChatPanel::ChatPanel(AppRouter& router, QWidget* parent)
    : QWidget(parent),
      router_(router),
      chat_(router.services().get<ChatProvider>()),
      profiles_(router.services().get<ProfileService>()),
      session_(router.services().get<SessionService>()),
      recall_(router.services().get<MessageRecallService>()),
      prefs_(router.services().get<PreferencesService>()),
      flags_(router.services().get<ConversationFlagsService>()),
      bridge_(router.services().get<WebSocketBridgeService>()),
      root_(new QStackedWidget),
      column_(new QWidget),
      topBar_(new QStackedWidget),
      header_(new ChatPanelHeader),
      timelineArea_(new GridArea),
      timelineStack_(new QStackedWidget),
      emptyState_(new QWidget) {
    setObjectName(QStringLiteral("chatPanel"));
    AppServices& services = router.services();
    if (services.has<WebRtcService>()) webrtc_ = &services.get<WebRtcService>();
    if (services.has<FilePicker>()) picker_ = &services.get<FilePicker>();
    if (services.has<UrlLauncher>()) launcher_ = &services.get<UrlLauncher>();
    // Without server settings the default TLS configuration stays and the host is left empty,
    // which resolve_ and the report endpoint take as the sign to use AppConfig's own server.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (services.has<ServerSettings>()) {
        const ServerSettings& server = services.get<ServerSettings>();
        serverHost_ = server.host;
        serverPort_ = server.port;
        tls = server.tls;
    }
    // Host and port are captured by value, so the copies handed to the timeline's bubbles and the
    // contact info do not reach back into the panel. An address that comes back unchanged counts
    // as one on the server; _handleFileTap and _saveVoice rely on that.
    resolve_ = [host = serverHost_, port = serverPort_](const QString& address) {
        return host.isEmpty() ? AppConfig::resolveMediaUrl(address) : AppConfig::resolveMediaUrl(address, host, port);
    };
    // Loader, voice player and recorder have to exist before the timeline and the composer are
    // built, because these receive the pointers once, further down.
    loader_ = new ServerMediaLoader(tls, this);
    if (services.has<AudioPlayerFactory>()) {
        voice_ = new ServerVoicePlayer(services.get<AudioPlayerFactory>(), tls, this);
    }
    if (services.has<AudioRecordingService>()) {
        recorder_ = new RecordingVoiceRecorder(services.get<AudioRecordingService>(), this);
    }

    // Rebuilt whenever the engine or the profiles announce a change.
    services.watch<ChatProvider>(this, [this] { scheduleRebuild(); });
    services.watch<ProfileService>(this, [this] { scheduleRebuild(); });

    // Header and selection bar share the top.
    selectionBar_ = new SelectionAppBar(0, SelectionCapabilities::none(),
                                        {[this] { _clearSelection(); },
                                         [this] { startDetached(_deleteSelection(selection_.resolve(filteredMessages())),
                                                                QStringLiteral("deleting selected messages")); },
                                         [this] { startDetached(_forwardAll(selection_.resolve(filteredMessages())),
                                                                QStringLiteral("forwarding selected messages")); },
                                         [this] { _copySelection(filteredMessages()); }});
    topBar_->addWidget(header_);
    topBar_->addWidget(selectionBar_);
    topBar_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A fixed height for both pages, so the timeline does not shift when the selection bar takes
    // the header's place.
    topBar_->setFixedHeight(60);
    connect(header_, &ChatPanelHeader::backClicked, this, &ChatPanel::backRequested);
    // Peer name and online state are read when the click comes, so one handler serves whichever
    // conversation is open by then.
    auto openProfile = [this] {
        startDetached(_showUserProfile(peerUserName(), chat_.isUserOnline(peer_), peer_), QStringLiteral("showing a profile"));
    };
    connect(header_, &ChatPanelHeader::peerClicked, this, openProfile);
    connect(header_, &ChatPanelHeader::menuClicked, this, openProfile);
    connect(header_, &ChatPanelHeader::videoCallClicked, this, [this] { _startCall(true); });
    connect(header_, &ChatPanelHeader::voiceCallClicked, this, [this] { _startCall(false); });
    connect(header_, &ChatPanelHeader::searchClicked, this, [this] {
        startDetached(_askSearch(), QStringLiteral("searching across devices"));
    });
    connect(header_, &ChatPanelHeader::contactInfoClicked, this, [this] {
        startDetached(_showContactInfo(peerUserName(), chat_.isUserOnline(peer_),
                                       withoutReactions(chat_.getMessagesForConversation(peer_))),
                      QStringLiteral("showing the contact info"));
    });

    // The timeline.
    BubbleEnvironment env;
    env.resolveMediaUrl = resolve_;
    env.formatFileSize = &FileUploadServiceBase::formatFileSize;
    // Asked per message: the session has to allow undoing a send, and the recall service has to
    // still accept this message's id.
    env.canRecallMessage = [this](const Message& m) { return session_.undoSendEnabled && recall_.canRecall(m.id()); };
    env.loader = loader_;
    timeline_ = new ChatTimelineView(env);
    timeline_->setObjectName(QStringLiteral("chatTimeline"));
    TimelineCallbacks cb;
    cb.onReply = [this](const Message& m) { _handleReply(m); };
    cb.onVaporReply = [this](const Message& m) { _handleVaporReply(m); };
    cb.onReact = [this](const Message& m, SignalReaction r) { _handleReact(m, r); };
    cb.onReactionTap = [this](const Message& m, SignalReaction r) { _handleReact(m, r); };
    cb.onCopy = [this](const Message& m) { _copyMessage(m); };
    cb.onForward = [this](const Message& m) { _handleForward(m); };
    cb.onDelete = [this](const Message& m) { _handleDelete(m); };
    cb.onRecall = [this](const Message& m) { startDetached(_handleRecall(m), QStringLiteral("recalling a message")); };
    cb.onToggleSelect = [this](const Message& m) { _toggleSelect(m.id()); };
    cb.onImageTap = [this](const QString& a) { _handleImageTap(a); };
    // Files and links share one handler; the flag picks the rule for the address, which is
    // stricter for files.
    cb.onFileTap = [this](const QString& a) { _handleFileTap(a, false); };
    cb.onLinkTap = [this](const QString& a) { _handleFileTap(a, true); };
    cb.onJumpToMessage = [this](const QString& id) { startDetached(_jumpToMessage(id), QStringLiteral("jumping to a message")); };
    cb.onVaporRead = [this](const Message& m) { chat_.markVaporRead(m.id()); };
    // The engine dissolves it too, so the conversation list and a restart follow what was seen.
    cb.onVaporExpired = [this](const Message& m) {
        chat_.expireVaporMessage(peer_, m.id());
        scheduleRebuild();
    };
    cb.onNotice = [this](const QString& text) { _zeigeHinweis(text); };
    cb.onOpenActions = [this](const Message& m, bool) {
        startDetached(_showMessageActions(m), QStringLiteral("showing the message actions"));
    };
    cb.onContextMenu = [this](const Message& m, const QPoint& pos) { _showContextMenu(m, pos); };
    cb.onVoiceSave = [this](const Message& m, const QString& address) {
        startDetached(_saveVoice(m, address), QStringLiteral("saving a voice message"));
    };
    timeline_->setCallbacks(std::move(cb));
    timeline_->setVoicePlayer(voice_);
    // Both signals matter: new rows change the range without moving the value, and yet the
    // distance to the bottom is then a different one.
    connect(timeline_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { _onScroll(); });
    connect(timeline_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { _onScroll(); });

    auto* emptyLayout = new QVBoxLayout(emptyState_);
    emptyLayout->addStretch(1);
    auto* emptyTitle = new ui::PlainLabel(QStringLiteral("NOCH KEINE NACHRICHTEN"));
    emptyTitle->setAlignment(Qt::AlignCenter);
    applyTextStyle(emptyTitle, TextStyle{colors::grey, 16, QFont::Bold});
    auto* emptyHint = new ui::PlainLabel(QStringLiteral("// Beginne die Unterhaltung"));
    emptyHint->setAlignment(Qt::AlignCenter);
    applyTextStyle(emptyHint, TextStyle{colors::grey, 13, QFont::Normal});
    emptyLayout->addWidget(emptyTitle);
    emptyLayout->addWidget(emptyHint);
    emptyLayout->addStretch(1);
    emptyState_->setObjectName(QStringLiteral("chatEmptyState"));
    // The first page added to a stack is its current one, so the empty state shows until rebuild
    // finds messages.
    timelineStack_->addWidget(emptyState_);
    timelineStack_->addWidget(timeline_);
    auto* areaLayout = new QVBoxLayout(timelineArea_);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->addWidget(timelineStack_);
    // A child of the area but not part of its layout, so it floats over the timeline. Its place
    // comes from placeJumpButton, its visibility from rebuild.
    jumpButton_ = new ScrollToBottomButton([this] { _scrollToBottom(true); }, 0, timelineArea_);
    jumpButton_->hide();

    // The composer.
    ChatComposerCallbacks ccb;
    // The returned task tells the composer whether the text was taken; after false the text has to
    // stay where it is.
    ccb.onSendText = [this](QString t) { return _handleSendText(std::move(t)); };
    ccb.onPickImage = [this] { startDetached(_pickImage(), QStringLiteral("picking an image")); };
    ccb.onPickVideo = [this] { startDetached(_pickVideo(), QStringLiteral("picking a video")); };
    ccb.onPickFile = [this] { startDetached(_pickFile(), QStringLiteral("picking a file")); };
    ccb.onSendVoice = [this](const QByteArray& bytes, int seconds) { _handleSendVoice(bytes, seconds); };
    ccb.onVaporModeChanged = [this](bool on, std::optional<VaporTimer> t) { _handleVaporModeChanged(on, t); };
    ccb.onCancelReply = [this] { _cancelReply(); };
    ccb.onTextChanged = [this] { onTextEdited(); };
    // The composer edits the text of controller_, which the panel reads when it keeps a draft and
    // fills when it restores one.
    composer_ = new ChatComposer(recorder_, &controller_, std::move(ccb));
    composer_->setObjectName(QStringLiteral("chatComposer"));

    auto* column = new QVBoxLayout(column_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(topBar_);
    // The stretch of 1 gives the timeline all the height that the top bar and the composer leave
    // over.
    column->addWidget(timelineArea_, 1);
    column->addWidget(composer_);
    root_->addWidget(column_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(root_);

    // Single shot and restarted by each edit, so a draft is written once typing pauses. The slot
    // reads peer_ when it fires, which is why setPeer stops the timer before it changes the peer.
    draftTimer_.setSingleShot(true);
    draftTimer_.setInterval(kDraftDelay);
    connect(&draftTimer_, &QTimer::timeout, this, [this] { _sichereEntwurf(peer_); });
    highlightTimer_.setSingleShot(true);
    highlightTimer_.setInterval(kHighlight);
    connect(&highlightTimer_, &QTimer::timeout, this, [this] {
        highlightedId_.reset();
        timeline_->setHighlightedMessage(QString());
    });
    scrollAnimation_.setDuration(200);
    scrollAnimation_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&scrollAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { timeline_->verticalScrollBar()->setValue(v.toInt()); });
    // The end value was fixed when the animation started. Rows added while it ran lie below that
    // point, so the final jump goes to the bottom as it is now. Stopping the animation early does
    // not emit finished.
    connect(&scrollAnimation_, &QVariantAnimation::finished, this, [this] { timeline_->scrollToBottom(); });
}

ChatPanel::~ChatPanel() {
    // An edit of the last two seconds is not saved (the panel goes with its timers).
    draftTimer_.stop();
    highlightTimer_.stop();
}

// ---- State and lifecycle -----------------------------------------------------------------------

QString ChatPanel::ownJid() const {
    // Empty while no user is known. Callers have to test for that, or a message with an empty
    // sender would pass for the user's own.
    const auto jid = chat_.currentUserJid();
    return jid ? normalizeJid(*jid) : QString();
}

// Leaves the comparison to the message itself. Used where a message is deleted and for what the
// selection bar offers; without a known user nothing counts as own.
bool ChatPanel::isOwn(const Message& message) const {
    const QString own = ownJid();
    return !own.isEmpty() && message.isOutgoing(own);
}

// Compares the normalized sender, so different spellings of one address match. The unread marks
// and the jump button's count use this test rather than isOwn.
bool ChatPanel::isOwnNormalized(const Message& message) const {
    const QString own = ownJid();
    return !own.isEmpty() && normalizeJid(message.fromJid()) == own;
}

QString ChatPanel::peerUserName() const { return userNameOf(peer_); }

QString ChatPanel::senderNameOf(const Message& message) const { return userNameOf(normalizeJid(message.fromJid())); }

// Switches the conversation in a strict order: keep the old draft, reset what belonged to the old
// peer, capture the unread marks, rebuild, and scroll and restore the draft once the event loop
// has run.
void ChatPanel::setPeer(const QString& jid) {
    // Opening the same conversation again changes nothing, so its scroll position, selection,
    // reply target and text survive.
    if (jid == peer_) return;
    draftTimer_.stop();
    // Has to run while peer_ and the composer still belong to the old conversation; further down
    // the text is cleared. On the first opening peer_ is empty and there is nothing to keep.
    if (!peer_.isEmpty()) _sichereEntwurf(peer_);
    peer_ = jid;
    // With a count of zero _isNearBottom answers true, so the first fill of the new conversation
    // scrolls to its end.
    lastEntryCount_ = 0;
    jumpShown_ = false;
    lastSeenId_.reset();
    highlightedId_.reset();
    highlightTimer_.stop();
    selection_ = MessageSelection::empty();
    jump_.clear();
    cache_.clear();
    // The anchor is a message id of the old conversation. Without it shownMessages starts with the
    // newest kWindow messages.
    windowFirstId_.reset();
    windowStart_ = 0;
    // A text, reply or vapor message meant for one person never goes to the next: the new
    // conversation starts without a reply target, outside vapor mode and with its own draft only.
    replyTarget_.reset();
    vaporMode_ = false;
    vaporTimer_.reset();
    keepVaporOnce_ = false;
    shownReplyId_.reset();
    composer_->setReply(std::nullopt, std::nullopt);
    composer_->setVaporState(false, std::nullopt);
    composer_->clearText();
    composer_->setPeerJid(jid);
    timeline_->setHighlightedMessage(QString());
    timeline_->setPeerName(peerUserName());
    // Has to come before rebuild, because the window, the divider and its count all use the ids
    // captured here.
    _captureFirstUnread();
    rebuild();
    QPointer<ChatPanel> self(this);
    // Waits for the next pass of the event loop, so the rows just set can be laid out and the
    // scroll range fits them.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        self->_scrollToBottom(false);
        self->_holeEntwurf();
    });
}

// Shows the viewer for an address, replaces it when the address differs, and closes it on nullopt.
// The viewer is the second page of root_, beside the column that holds the chat.
void ChatPanel::setLightbox(const std::optional<QString>& address) {
    if (address == lightboxAddress_) return;
    lightboxAddress_ = address;
    // The control that opened the viewer gets the focus back once the panel shows again; focus
    // that was in the viewer goes to the timeline when that control is gone.
    QWidget* focus = QApplication::focusWidget();
    // Focus and opener have to be read before the viewer leaves the stack, since removing it can
    // move the focus and the pointer is cleared below.
    const bool viewerHadFocus = lightboxView_ && focus && (focus == lightboxView_ || lightboxView_->isAncestorOf(focus));
    QPointer<QWidget> opener = lightboxView_ ? lightboxView_->focusOpener() : nullptr;
    if (lightboxView_) {
        root_->removeWidget(lightboxView_);
        // Deleted later rather than at once, because this call may come out of the viewer's own
        // close handler by way of lightboxClosed.
        lightboxView_->deleteLater();
        lightboxView_ = nullptr;
    }
    if (address) {
        // Switching the page moves the focus on before the viewer shows: name the opener now.
        QWidget* focused = QApplication::focusWidget();
        // Closing from inside the viewer just emits the signal; the page changes when setLightbox
        // is called again with another value.
        lightboxView_ = new ImageLightbox(*address, loader_, [this] { emit lightboxClosed(); });
        // Focus outside the panel is not recorded, so closing the viewer does not pull it from
        // another part of the window.
        if (focused && isAncestorOf(focused)) lightboxView_->setFocusOpener(focused);
        lightboxView_->setObjectName(QStringLiteral("chatLightbox"));
        root_->addWidget(lightboxView_);
        root_->setCurrentWidget(lightboxView_);
        lightboxView_->setFocus();
    } else {
        // The column has to be the current page before the next test, since a widget on a hidden
        // page is not visible and would be passed over as opener.
        root_->setCurrentWidget(column_);
        if (opener && opener->isVisible()) {
            opener->setFocus(Qt::PopupFocusReason);
        } else if (viewerHadFocus) {
            timeline_->setFocus(Qt::OtherFocusReason);
        }
    }
}

void ChatPanel::focusComposer() {
    if (composer_) composer_->requestInputFocus();
}

// Takes a snapshot of what is unread at the moment of opening. Later changes of the conversation's
// unread count do not move the divider.
void ChatPanel::_captureFirstUnread() {
    const QList<Message> messages = chat_.getMessagesForConversation(peer_);
    const auto conversation = chat_.getConversation(peer_);
    const int unread = conversation ? conversation->unreadCount() : 0;
    firstUnreadId_ = firstUnreadMessageId(messages, [this](const Message& m) { return isOwnNormalized(m); }, unread);
    // Cleared before the early return, so a conversation without unread messages leaves the set
    // empty and isReadForDivider answers true for all of its messages.
    unreadIds_.clear();
    if (!firstUnreadId_) return;
    // Turns true at the first unread message and stays true. For peer A, peer B (first unread),
    // own C, peer D the set becomes B and D: A lies before the mark and C is the user's own.
    bool from = false;
    for (const Message& m : messages) {
        from = from || m.id() == *firstUnreadId_;
        if (from && !isOwnNormalized(m)) unreadIds_.insert(m.id());
    }
}

// A message that arrived after opening is not in the set and so counts as read.
bool ChatPanel::isReadForDivider(const Message& message) const {
    return isOwnNormalized(message) || !unreadIds_.contains(message.id());
}

// Cuts the full list to its shown tail and stores where the tail starts, so calling it also
// updates windowFirstId_ and windowStart_. Both refer to the full list, with reactions still in
// it.
QList<Message> ChatPanel::shownMessages(const QList<Message>& all) {
    // The window starts at a fixed message, so new messages only append rows.
    qsizetype start = -1;
    if (windowFirstId_) {
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (all[i].id() == *windowFirstId_) {
                start = i;
                break;
            }
        }
    }
    // No anchor yet, or the anchor message is gone: start with the last kWindow messages, or with
    // the first message when there are fewer.
    if (start < 0) start = std::max<qsizetype>(0, all.size() - kWindow);
    // The unread divider is always shown.
    if (firstUnreadId_) {
        for (qsizetype i = 0; i < start; ++i) {
            if (all[i].id() == *firstUnreadId_) {
                // Moves the start back so that up to ten messages before the divider give context:
                // a first unread message at index 40 with a start of 300 moves it to 30, one at
                // index 4 moves it to 0.
                start = std::max<qsizetype>(0, i - 10);
                break;
            }
        }
    }
    if (start >= all.size()) start = 0;
    // In an empty list start is 0 but there is no element to read, so the anchor is cleared
    // instead.
    windowFirstId_ = all.isEmpty() ? std::nullopt : std::optional<QString>(all[start].id());
    windowStart_ = start;
    return start == 0 ? all : all.mid(start);
}

// Moves the anchor to index to of the full list and rebuilds at once, so a caller can use the
// wider window right after the call.
void ChatPanel::growWindow(qsizetype to) {
    const QList<Message> all = chat_.getMessagesForConversation(peer_);
    // A window start of 0 means the whole conversation is shown already.
    if (all.isEmpty() || windowStart_ == 0) return;
    // _onScroll subtracts a whole kWindow, which goes below zero near the beginning; clamping
    // turns that into the first message.
    to = std::clamp<qsizetype>(to, 0, all.size() - 1);
    windowFirstId_ = all[to].id();
    rebuild();
}

// The one place where the provider's state reaches the widgets. It is safe to run repeatedly in
// the sense that costly or disturbing setters are called on a difference, and it leaves text being
// typed alone.
void ChatPanel::rebuild() {
    // A rebuild still waiting from scheduleRebuild would repeat this work, so it is dropped.
    rebuildSoon_.cancel();
    if (peer_.isEmpty()) return;
    const QList<Message> messages = shownMessages(chat_.getMessagesForConversation(peer_));
    // The divider counts the peer's messages that were unread when the chat was opened, like the
    // conversation's unread count: what arrives while the chat is open is read.
    const ChatEntryList entries = cache_.entriesFor(messages, firstUnreadId_, &withoutReactions,
                                                    [this](const Message& m) { return isReadForDivider(m); });
    const QList<Message>& filtered = cache_.messages();
    // Messages that are gone from the list leave the selection too, so the bar's count and its
    // actions do not refer to them.
    const MessageSelection kept = selection_.retainExisting(filtered);
    if (!kept.isSameObject(selection_)) selection_ = kept;

    // Header or selection bar.
    const auto conversation = chat_.getConversation(peer_);
    ChatPanelHeader::State state;
    // The peer's name and the server's marks, as far as the header shows them.
    state.userName = boundedText(peerUserName(), kShownLineMaxUnits);
    state.online = chat_.isUserOnline(peer_);
    // A peer without a conversation entry counts as not typing.
    state.typing = conversation && conversation->isTyping();
    state.trustEmoji = boundedText(profiles_.trustEmojiForUser(peer_).value_or(QString()), kShownLineMaxUnits);
    state.availability = boundedText(profiles_.availabilityShortForUser(peer_).value_or(QString()), kShownLineMaxUnits);
    if (!(state == header_->state())) header_->setState(state);
    if (selection_.isActive()) {
        // What the bar offers depends on the selected messages themselves, so it is worked out
        // anew at each rebuild with an active selection.
        const QList<Message> selected = selection_.resolve(filtered);
        selectionBar_->update(static_cast<int>(selection_.length()),
                              SelectionCapabilities::of(selected, [this](const Message& m) { return isOwn(m); }));
        topBar_->setCurrentWidget(selectionBar_);
    } else {
        topBar_->setCurrentWidget(header_);
    }

    // Timeline.
    // Both lay every row out again: only on a change.
    if (ownJid() != shownOwnJid_) {
        shownOwnJid_ = ownJid();
        timeline_->setCurrentUserJid(shownOwnJid_);
    }
    // Setting and seconds are compared as a pair, so a change of either one reaches the timeline.
    if (std::make_pair(session_.undoSendEnabled, session_.undoSendSeconds) != shownRecall_) {
        shownRecall_ = {session_.undoSendEnabled, session_.undoSendSeconds};
        timeline_->setRecall(shownRecall_.first, shownRecall_.second);
    }
    timeline_->setSelection(selection_);
    // Has to be measured before setEntries: new rows raise the maximum, and a view that stood at
    // the end would then look scrolled away.
    const bool wasNearBottom = _isNearBottom();
    timeline_->setEntries(entries);
    timelineStack_->setCurrentWidget(filtered.isEmpty() ? emptyState_ : static_cast<QWidget*>(timeline_));
    _handleEntryCountChanged(static_cast<int>(entries.size()), wasNearBottom);
    // Comes before the count below. At the bottom the newest message becomes the reference first,
    // so nothing counts as arrived since.
    _updateLastSeen(filtered);
    jumpButton_->setUnreadCount(countMessagesSince(filtered, [this](const Message& m) { return isOwnNormalized(m); },
                                                   lastSeenId_));
    jumpButton_->setVisible(jumpShown_ && !filtered.isEmpty());
    placeJumpButton();

    // Composer.
    const std::optional<QString> replyId = replyTarget_ ? std::optional<QString>(replyTarget_->id()) : std::nullopt;
    // Compared by id, so the composer's reply bar is set on a new target or a cancelled one and
    // not at each rebuild.
    if (replyId != shownReplyId_) {
        shownReplyId_ = replyId;
        composer_->setReply(replyId, replyTarget_);
    }
    composer_->setEnterSends(prefs_.preferences().enterSends);
}

// Decides whether the view follows new messages. A hidden timeline, as on the empty page, and a
// first fill count as near the bottom, so the first messages are scrolled into place.
bool ChatPanel::_isNearBottom() const {
    const QScrollBar* bar = timeline_->verticalScrollBar();
    if (!timeline_->isVisible() || lastEntryCount_ == 0) return true;
    // The pixels left below the view: a maximum of 1000 and a value of 950 leave 50, which is
    // compared with kFollowDistance.
    return bar->maximum() - bar->value() <= kFollowDistance;
}

// Follows the end of the conversation when entries were added. The new count is stored first, so
// after a deletion the next added message is measured against the smaller number.
void ChatPanel::_handleEntryCountChanged(int count, bool wasNearBottom) {
    const int previous = lastEntryCount_;
    lastEntryCount_ = count;
    if (count <= previous) return;
    QPointer<ChatPanel> self(this);
    // Waits for the next pass of the event loop, when the scroll range can include the new rows.
    // The state from before the insertion travels along by value. Someone reading further up is
    // not moved.
    QTimer::singleShot(0, this, [self, wasNearBottom] {
        if (!self) return;
        if (wasNearBottom) self->_scrollToBottom(true);
        self->_onScroll();
    });
}

void ChatPanel::_scrollToBottom(bool animated) {
    QScrollBar* bar = timeline_->verticalScrollBar();
    // A running animation would keep setting the scroll bar and work against the jump or the new
    // animation.
    scrollAnimation_.stop();
    // At the end already there is no way to animate, so the view is placed directly.
    if (!animated || bar->value() == bar->maximum()) {
        timeline_->scrollToBottom();
        return;
    }
    scrollAnimation_.setStartValue(bar->value());
    scrollAnimation_.setEndValue(bar->maximum());
    scrollAnimation_.start();
}

void ChatPanel::_onScroll() {
    const QScrollBar* bar = timeline_->verticalScrollBar();
    // Older messages join the window when the view nears its top.
    if (windowStart_ > 0 && bar->maximum() > 0 && bar->value() - bar->minimum() < timeline_->viewport()->height()) {
        // Worked out now and run later, since this can be called while the timeline is changing
        // its rows. Several scroll events before the next pass queue the same target, so they
        // widen the window by one step and not by one step each.
        const qsizetype to = windowStart_ - kWindow;
        QPointer<ChatPanel> self(this);
        QTimer::singleShot(0, this, [self, to] {
            if (self) self->growWindow(to);
        });
    }
    // More than one view height has to lie below. With a height of 600 and a maximum of 2000, a
    // value of 1300 leaves 700 and shows the button, while 1400 leaves exactly 600 and hides it.
    const bool show = bar->maximum() - bar->value() > timeline_->viewport()->height();
    // Leaving here when nothing changed also ends the circle in which a rebuild moves the scroll
    // bar and the scroll bar asks for a rebuild.
    if (show == jumpShown_) return;
    jumpShown_ = show;
    scheduleRebuild();
}

// Maintains the message from which the jump button counts what is new.
void ChatPanel::_updateLastSeen(const QList<Message>& filtered) {
    if (filtered.isEmpty()) {
        lastSeenId_.reset();
        return;
    }
    // While the user is scrolled away the reference stays put, so messages arriving below add up
    // on the button. Without a reference the newest message is taken even then.
    if (lastSeenId_ && jumpShown_) return;
    lastSeenId_ = filtered.last().id();
}

// Sits 16 pixels from the right and bottom edges of the area. The size comes from the hint, so
// rebuild calls this after setting the count. Raising keeps it above the timeline stack.
void ChatPanel::placeJumpButton() {
    const QSize hint = jumpButton_->sizeHint();
    jumpButton_->setGeometry(timelineArea_->width() - hint.width() - 16, timelineArea_->height() - hint.height() - 16,
                             hint.width(), hint.height());
    jumpButton_->raise();
}

void ChatPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeJumpButton();
}

// ---- Typing notice and drafts ------------------------------------------------------------------

void ChatPanel::onTextEdited() {
    // The typing notice goes to the provider at each edit, while the draft waits for a pause.
    chat_.sendTypingIndicator(peer_);
    _entwurfSpaeter();
}

// Starting a running timer begins its interval anew, so steady typing keeps pushing the save back.
void ChatPanel::_entwurfSpaeter() { draftTimer_.start(); }

// Takes the text as it is at this moment, so it has to be called before the composer is cleared or
// filled for someone else. The jid is a parameter because it may name a conversation other than
// the open one.
void ChatPanel::_sichereEntwurf(const QString& jid) {
    if (jid.isEmpty()) return;
    startDetached(chat_.merkeEntwurf(jid, controller_.text()), QStringLiteral("keeping a draft"));
}

void ChatPanel::_holeEntwurf() {
    const auto draft = chat_.entwurfFuer(peer_);
    // Text typed before the draft arrives wins, because the controller is filled just when it is
    // empty.
    if (draft && !draft->text.isEmpty()) controller_.setTextIfEmpty(draft->text);
}

// ---- Sending -----------------------------------------------------------------------------------

QCoro::Task<bool> ChatPanel::_handleSendText(QString text) {
    // Commands are recognized before anything is sent, in vapor mode too. They report true like a
    // sent message, even when the command itself only shows a notice.
    if (const auto command = parseChatCommand(text)) {
        // The composer leaves vapor mode after every send; a command keeps the panel's.
        keepVaporOnce_ = vaporMode_;
        _fuehreBefehlAus(*command);
        co_return true;
    }
    // While the send is awaited the panel can go, the peer can change and another reply can be
    // chosen. Peer and reply are therefore copied into the coroutine, and self tells whether
    // members may still be touched.
    QPointer<ChatPanel> self(this);
    const QString jid = peer_;
    const std::optional<Message> reply = replyTarget_;
    bool kept = false;
    // Vapor mode comes first and takes a reply along with it; a plain reply is the second case.
    // Without a chosen lifetime the one-minute timer applies.
    if (vaporMode_) {
        const int seconds = vaporTimer_ ? vaporTimer_->seconds() : VaporTimer(VaporTimer::minute1).seconds();
        kept = co_await chat_.sendVaporMessage(jid, text, seconds, reply);
    } else if (reply) {
        kept = co_await chat_.sendReply(jid, text, *reply);
    } else {
        kept = co_await chat_.sendMessage(jid, text);
    }
    // The panel is gone, so no member may be used from here on; the result still goes to whoever
    // awaits it.
    if (!self) co_return kept;
    const bool samePeer = peer_ == jid;
    if (!kept) {
        // The text stays in the composer, and as the draft, which outlives a restart.
        if (samePeer) {
            // Saves now instead of waiting for the timer. If the peer has changed, setPeer has
            // already kept the old text, and the composer now belongs to someone else.
            draftTimer_.stop();
            _sichereEntwurf(jid);
        }
        _zeigeHinweis(StorageNoticeBanner::notSentText(chat_.localData(), true));
        co_return false;
    }
    if (samePeer) {
        // Compared by id, so a reply target picked while this message was being sent is kept for
        // the next one.
        if (replyTarget_ && reply && replyTarget_->id() == reply->id()) replyTarget_.reset();
        vaporMode_ = false;
        vaporTimer_.reset();
        draftTimer_.stop();
    }
    // The draft goes with the sent text; one typed meanwhile is kept instead.
    if (!samePeer || controller_.text().trimmed() == text) {
        // After a change of peer this is needed as well: setPeer kept the text as a draft while
        // the send was still running, and it would come back as if unsent. Storing an empty text
        // removes it.
        startDetached(chat_.merkeEntwurf(jid, QString()), QStringLiteral("removing a draft"));
    } else {
        _sichereEntwurf(jid);
    }
    rebuild();
    co_return true;
}

void ChatPanel::_handleVaporModeChanged(bool on, std::optional<VaporTimer> timer) {
    // After a command the composer reports vapor mode as off, as it does after a send. The flag
    // catches this one report, and the panel's mode and lifetime are put back into the composer.
    if (!on && keepVaporOnce_) {
        keepVaporOnce_ = false;
        const bool mode = vaporMode_;
        const auto lifetime = vaporTimer_;
        QPointer<ChatPanel> self(this);
        // Done in the next pass of the event loop, because the composer is still in the middle of
        // leaving the mode when it calls here.
        QTimer::singleShot(0, this, [self, mode, lifetime] {
            if (self) self->composer_->setVaporState(mode, lifetime);
        });
        return;
    }
    vaporMode_ = on;
    // The lifetime goes with the mode: switching on without one gives the one-minute timer,
    // switching off clears it.
    vaporTimer_ = on ? std::optional<VaporTimer>(timer.value_or(VaporTimer::minute1)) : std::nullopt;
    scheduleRebuild();
}

void ChatPanel::_handleReply(const Message& message) {
    // A copy of the message, so the target stays usable when the list it came from is rebuilt.
    // rebuild then passes it to the composer.
    replyTarget_ = message;
    rebuild();
    focusComposer();
}

void ChatPanel::_handleVaporReply(const Message& message) {
    replyTarget_ = message;
    vaporMode_ = true;
    // A lifetime chosen earlier is kept; the one-minute timer fills in just when there is none.
    if (!vaporTimer_) vaporTimer_ = VaporTimer::minute1;
    rebuild();
    focusComposer();
}

void ChatPanel::_cancelReply() {
    replyTarget_.reset();
    rebuild();
}

QCoro::Task<void> ChatPanel::_pickImage() {
    if (!picker_) co_return;
    QPointer<ChatPanel> self(this);
    std::optional<PickedFile> file;
    // A picker that throws is treated like a cancelled choice: nothing is sent and nothing is
    // shown.
    try {
        file = co_await picker_->pickImage();
    } catch (...) {
        co_return;
    }
    if (!self || !file) co_return;
    // The picture's real type, read from its content.
    const QString type = QMimeDatabase().mimeTypeForData(file->bytes).name();
    // The type goes by content, not by name: a text file called photo.png is found to be no image
    // and goes out as application/octet-stream.
    _handleSendFile(file->bytes, file->name,
                    type.startsWith(QLatin1String("image/")) ? type : QStringLiteral("application/octet-stream"));
}

QCoro::Task<void> ChatPanel::_pickVideo() {
    if (!picker_) co_return;
    QPointer<ChatPanel> self(this);
    std::optional<PickedFile> file;
    try {
        file = co_await picker_->pickVideo();
    } catch (...) {
        co_return;
    }
    if (!self || !file) co_return;
    _handleSendFile(file->bytes, file->name, QStringLiteral("video/mp4"));
}

QCoro::Task<void> ChatPanel::_pickFile() {
    if (!picker_) co_return;
    QPointer<ChatPanel> self(this);
    std::optional<PickedFile> file;
    try {
        file = co_await picker_->pickFile();
    } catch (...) {
        co_return;
    }
    if (!self || !file) co_return;
    // The content is not examined here, so the general type makes no claim about it.
    _handleSendFile(file->bytes, file->name, QStringLiteral("application/octet-stream"));
}

void ChatPanel::_handleSendFile(const QByteArray& bytes, const QString& name, const QString& mimeType) {
    startDetached(_tellIfNotSent(chat_.sendFileMessage(peer_, bytes, name, mimeType)), QStringLiteral("sending a file"));
}

void ChatPanel::_handleSendVoice(const QByteArray& audioBytes, int durationSeconds) {
    startDetached(_tellIfNotSent(chat_.sendVoiceMessage(peer_, audioBytes, durationSeconds)),
                  QStringLiteral("sending a voice message"));
}

// Wraps a send that has no text to give back to the composer: success is silent, and a failure
// shows a notice if the panel still exists.
QCoro::Task<void> ChatPanel::_tellIfNotSent(QCoro::Task<bool> sending) {
    QPointer<ChatPanel> self(this);
    const bool kept = co_await std::move(sending);
    if (self && !kept) _zeigeHinweis(StorageNoticeBanner::notSentText(chat_.localData(), false));
}

void ChatPanel::_fuehreBefehlAus(const ChatCommand& command) {
    const QString ziel = command.ziel();
    // A command without a target acts on the open conversation; a given target is normalized
    // first, so it matches the form used elsewhere.
    const QString target = ziel.isEmpty() ? peer_ : normalizeJid(ziel);
    switch (command.kind()) {
    case ChatCommandKind::anruf: _startCall(false, target, command.betreff()); break;
    case ChatCommandKind::video: _startCall(true, target, command.betreff()); break;
    case ChatCommandKind::still: {
        if (const auto duration = command.duration()) {
            // Whole minutes, used for the notice and rounded down: 90 seconds read as 1 minute,
            // while the end time below is computed from the full 90000 milliseconds.
            const qint64 minutes = std::chrono::duration_cast<std::chrono::minutes>(*duration).count();
            const QDateTime until = QDateTime::currentDateTimeUtc().addMSecs(
                std::chrono::duration_cast<std::chrono::milliseconds>(*duration).count());
            flags_.mute(peer_, until);
            _zeigeHinweis(QStringLiteral("Still für ") + QString::number(minutes) + QStringLiteral(" Minuten."));
        } else {
            // The command without a duration ends the muting.
            flags_.mute(peer_, std::nullopt);
            _zeigeHinweis(QStringLiteral("Wieder laut."));
        }
        break;
    }
    case ChatCommandKind::klopf: chat_.klopfe(target); break;
    case ChatCommandKind::suche:
        // An empty search text is passed on as it is; the search answers it with a hint.
        startDetached(_sucheUeberGeraete(command.argument()), QStringLiteral("searching across devices"));
        break;
    case ChatCommandKind::anheften: flags_.togglePin(target); break;
    case ChatCommandKind::archiv: flags_.toggleArchive(target); break;
    case ChatCommandKind::hilfe: _zeigeHinweis(chatCommandHelpLines().join(QLatin1Char('\n'))); break;
    }
}

// ---- Message actions ---------------------------------------------------------------------------

QCoro::Task<void> ChatPanel::_showMessageActions(Message message) {
    // The message is taken by value, since the coroutine goes on after its caller has returned and
    // a reference could then point to nothing.
    QPointer<ChatPanel> self(this);
    const auto entry = co_await MessageActionsSheet::show(this);
    if (!self || !entry) co_return;
    switch (*entry) {
    case MessageActionsSheet::Entry::reply: _handleReply(message); break;
    case MessageActionsSheet::Entry::react:
        startDetached(_showReactionPicker(message), QStringLiteral("showing the reactions"));
        break;
    case MessageActionsSheet::Entry::copy: _copyMessage(message); break;
    case MessageActionsSheet::Entry::forward: _handleForward(message); break;
    case MessageActionsSheet::Entry::remove: _handleDelete(message); break;
    }
}

QCoro::Task<void> ChatPanel::_showReactionPicker(Message message) {
    QPointer<ChatPanel> self(this);
    const auto reaction = co_await MessageActionsSheet::showReactionPicker(this);
    if (self && reaction) _handleReact(message, *reaction);
}

void ChatPanel::_showContextMenu(const Message& message, const QPoint& globalPos) {
    // The entries are matched by position: reply, copy, forward, select, delete. They run after
    // this function may have returned, so each holds its own copy of the message, or of its id for
    // selecting.
    WebContextMenu::_showContextMenu(this, globalPos,
                                     {[this, message] { _handleReply(message); },
                                      [this, message] { _copyMessage(message); },
                                      [this, message] { _handleForward(message); },
                                      [this, id = message.id()] { _toggleSelect(id); },
                                      [this, message] { _handleDelete(message); }});
}

void ChatPanel::_handleReact(const Message& message, SignalReaction reaction) {
    startDetached(chat_.sendReaction(peer_, message.id(), reaction), QStringLiteral("sending a reaction"));
}

// The text that stands for a message on the clipboard. The order of the tests matters: a vapor
// message gives its display text before the type is looked at, so its body is not copied as
// ordinary text.
QString ChatPanel::copyTextOf(const Message& message) {
    const Message shown = message.forDisplay();
    if (shown.isVapor()) return shown.vaporDisplayText();
    if (shown.type() == MessageType::text) return shown.body();
    // A file or picture gives its name, such as "plan.pdf". The type is tested before reading,
    // because get throws on a value that is not a string; a missing or empty name falls through to
    // the preview text.
    if (shown.metadata() && shown.metadata()->is_object()) {
        const auto it = shown.metadata()->find("fileName");
        if (it != shown.metadata()->end() && it->is_string() && !it->get<std::string>().empty()) {
            return QString::fromStdString(it->get<std::string>());
        }
    }
    return shown.previewText();
}

void ChatPanel::_copyMessage(const Message& message) {
    QGuiApplication::clipboard()->setText(copyTextOf(message));
    _zeigeHinweis(QStringLiteral("Kopiert"));
}

QCoro::Task<void> ChatPanel::_handleRecall(Message message) {
    QPointer<ChatPanel> self(this);
    const bool ok = co_await chat_.recallMessage(peer_, message.id());
    if (!self) co_return;
    if (ok) {
        Snackbar::show(this, QStringLiteral("Nachricht zurückgeholt"), Snackbar::kLong, colors::green);
    } else {
        _zeigeHinweis(QStringLiteral("Zurückholen nicht möglich — die Nachricht bleibt zugestellt"));
    }
}

void ChatPanel::_handleDelete(const Message& message) {
    startDetached(chat_.deleteMessage(peer_, message.id(), isOwn(message)), QStringLiteral("deleting a message"));
}

void ChatPanel::_handleForward(const Message& message) {
    // A single message takes the same path as a selection, as a list of one.
    startDetached(_forwardAll({message}), QStringLiteral("forwarding a message"));
}

QCoro::Task<void> ChatPanel::_forwardAll(QList<Message> messages) {
    if (messages.isEmpty()) co_return;
    QPointer<ChatPanel> self(this);
    const auto target = co_await ForwardDialog::choose(this, chat_, peer_);
    if (!self || !target) co_return;
    // Cleared once a target is chosen, so cancelling the dialog keeps the selection. The list is
    // this coroutine's own copy and is not affected.
    _clearSelection();
    qsizetype kept = 0;
    // One after the other, so the messages arrive in the order of the list. Each wait can outlive
    // the panel; then the loop ends and the rest is not forwarded.
    for (const Message& m : messages) {
        if (co_await chat_.forwardMessage(*target, m)) ++kept;
        if (!self) co_return;
    }
    // The count is shown when all were kept. With 3 of 4 kept the notice about unsent messages
    // appears instead.
    if (kept == messages.size()) {
        _zeigeHinweis(QString::number(messages.size()) + QStringLiteral(" weitergeleitet"));
    } else {
        _zeigeHinweis(StorageNoticeBanner::notSentText(chat_.localData(), false));
    }
}

void ChatPanel::_toggleSelect(const QString& id) {
    selection_ = selection_.toggle(id);
    rebuild();
}

void ChatPanel::_clearSelection() {
    selection_ = MessageSelection::empty();
    rebuild();
}

void ChatPanel::_copySelection(const QList<Message>& messages) {
    // Resolved before the selection is cleared, because both the copied text and the number in the
    // notice need it.
    const QList<Message> selected = selection_.resolve(messages);
    QGuiApplication::clipboard()->setText(
        selectionCopyText(selected, [this](const Message& m) { return senderNameOf(m); }));
    _clearSelection();
    _zeigeHinweis(QString::number(selected.size()) + QStringLiteral(" kopiert"));
}

QCoro::Task<void> ChatPanel::_deleteSelection(QList<Message> messages) {
    if (messages.isEmpty()) co_return;
    QPointer<ChatPanel> self(this);
    auto* dialog = new GlassDialog(
        QString::number(messages.size()) + QStringLiteral(" Nachrichten löschen?"),
        GlassDialog::textContent(QStringLiteral("Die markierten Nachrichten werden unwiderruflich gelöscht.")),
        {GlassDialog::actionButton(QStringLiteral("ABBRECHEN"), GlassDialog::cancelButtonStyle(), false),
         GlassDialog::actionButton(QStringLiteral("LÖSCHEN"), GlassDialog::destructiveButtonStyle(), true)});
    dialog->setObjectName(QStringLiteral("deleteSelectionDialog"));
    const QVariant result = co_await GlassDialog::open(this, dialog);
    // Deleting needs an explicit true. Any other result, as when the dialog is cancelled, leaves
    // the messages and the selection as they are.
    if (!self || result != QVariant(true)) co_return;
    for (const Message& m : messages) {
        startDetached(chat_.deleteMessage(peer_, m.id(), isOwn(m)), QStringLiteral("deleting a message"));
    }
    _clearSelection();
}

// ---- Header actions and dialogs ----------------------------------------------------------------

void ChatPanel::_startCall(bool video, const std::optional<QString>& jid, const QString& betreff) {
    const QString target = jid.value_or(peer_);
    // Started before the route is pushed, because the call screen reads the service's state when
    // it opens and should find this call there. Without the service the screen opens all the same.
    if (webrtc_) startDetached(webrtc_->callPeer(target, video, betreff), QStringLiteral("placing a call"));
    router_.push(QStringLiteral("/call"), QVariantMap{{QStringLiteral("peerJid"), target},
                                                      {QStringLiteral("isIncoming"), false},
                                                      {QStringLiteral("isVideo"), video}});
}

QCoro::Task<void> ChatPanel::_showUserProfile(QString userName, bool online, QString peerJid) {
    QPointer<ChatPanel> self(this);
    const auto values = PeerDialogs::profileValues(profiles_.getProfile(userName));
    const bool report = co_await PeerDialogs::showUserProfile(this, userName, online, peerJid, values);
    // Reporting opens as a second dialog, after the profile has closed with that choice.
    if (self && report) co_await _showReportDialog(userName);
}

QCoro::Task<void> ChatPanel::_showReportDialog(QString userName) {
    QPointer<ChatPanel> self(this);
    const auto reason =
        co_await PeerDialogs::showReportDialog(this, userName, [this] { return bridge_.token().has_value(); });
    if (!self || !reason) co_return;
    // Read again, because the session can end while the dialog is open; without a token there is
    // nothing to send the report with.
    const auto token = bridge_.token();
    if (!token) co_return;
    SupportEndpoint endpoint;
    endpoint.baseUrl = QStringLiteral("https://") +
                       (serverHost_.isEmpty() ? AppConfig::serverOrigin().mid(8)
                                              : serverHost_ + (serverPort_ == 443 ? QString()
                                                                                   : QLatin1Char(':') + QString::number(serverPort_)));
    endpoint.token = *token;
    if (router_.services().has<ServerSettings>()) endpoint.http = router_.services().get<ServerSettings>().http();
    const SupportResult result = co_await ReportApi::reportUser(endpoint, userName, *reason);
    if (!self) co_return;
    if (result.ok) {
        Snackbar::show(this, QStringLiteral("Meldung gesendet — danke!"), Snackbar::kLong, colors::green);
    } else {
        Snackbar::show(this, result.errorMessage.value_or(QStringLiteral("Meldung fehlgeschlagen")), Snackbar::kLong,
                       colors::red);
    }
}

QCoro::Task<void> ChatPanel::_showContactInfo(QString userName, bool online, QList<Message> messages) {
    QPointer<ChatPanel> self(this);
    PeerDialogs::ContactInfoActions actions;
    // The actions hold a guarded pointer and do nothing once the panel is gone. They use the same
    // handlers as taps in the timeline, so the same address rules apply.
    actions.onImage = [self](const QString& address) {
        if (self) self->_handleImageTap(address);
    };
    actions.onFile = [self](const QString& address) {
        if (self) self->_handleFileTap(address, false);
    };
    actions.onLink = [self](const QString& address) {
        if (self) self->_handleFileTap(address, true);
    };
    co_await PeerDialogs::showContactInfo(this, userName, peer_, online, collectConversationMedia(messages), resolve_,
                                          loader_, std::move(actions));
}

QCoro::Task<void> ChatPanel::_askSearch() {
    QPointer<ChatPanel> self(this);
    const auto text = co_await PeerDialogs::askSearchText(this);
    if (self && text) co_await _sucheUeberGeraete(*text);
}

QCoro::Task<void> ChatPanel::_sucheUeberGeraete(QString text) {
    // Blank text would match nothing useful, so it gets an example of the command and no search is
    // started.
    if (text.trimmed().isEmpty()) {
        _zeigeHinweis(QStringLiteral("Wonach denn? `/suche wohnung`"));
        co_return;
    }
    // Kept in a variable so that the test after the search recognizes exactly this notice and
    // leaves a newer one standing.
    const QString searching = QStringLiteral("Suche über alle Geräte …");
    _zeigeHinweis(searching);
    QPointer<ChatPanel> self(this);
    const QList<SearchHit> hits = co_await chat_.sucheUeberGeraete(text);
    if (!self) co_return;
    // The result is here: the notice that announced the search goes rather than lie over it.
    if (Snackbar* bar = Snackbar::current(this); bar && bar->text() == searching) Snackbar::dismiss(this);
    co_await PeerDialogs::showSearchResults(this, text, hits);
}

void ChatPanel::_zeigeHinweis(const QString& text) {
    // Above the composer, so typing goes on while the notice shows.
    Snackbar::show(this, text, Snackbar::kLong, colors::orange, composer_);
}

void ChatPanel::_handleImageTap(const QString& address) {
    // The panel just reports the tap; the viewer opens when setLightbox receives an address.
    if (!address.isEmpty()) emit imageTapped(address);
}

QCoro::Task<void> ChatPanel::_saveVoice(Message message, QString address) {
    QPointer<ChatPanel> self(this);
    const QString failedNotice = ChatTimelineView::voiceNotSavedNotice();
    // Strict parsing makes a malformed address invalid instead of repairing it, so what is checked
    // is what was given.
    const QUrl url(address, QUrl::StrictMode);
    // Only recordings on the server are fetched (what the resolver accepts).
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
        resolve_(address) != address || !picker_ || !voice_) {
        _zeigeHinweis(failedNotice);
        co_return;
    }
    // What is saved is what was fetched: the whole answer, and only audio.
    const std::optional<QByteArray> bytes = co_await voice_->audio(address);
    if (!self) co_return;
    if (!bytes) {
        _zeigeHinweis(failedNotice);
        co_return;
    }
    // Checked before asking for a location, so the user does not pick a file name for something
    // that will not be saved.
    if (!ServerVoicePlayer::isWav(*bytes)) {
        _zeigeHinweis(voiceNotAudioNotice());
        co_return;
    }
    // The peer's name, made safe: its last part, visible, plain, ending in ".wav".
    QString name;
    if (const auto& meta = message.metadata(); meta && meta->is_object() && meta->contains("fileName") &&
                                               (*meta)["fileName"].is_string()) {
        name = QString::fromStdString((*meta)["fileName"].get<std::string>());
    }
    // Without a usable name in the metadata the path of the address is the source, and it goes
    // through the same cleaning.
    if (name.isEmpty()) name = url.path();
    name = SafeFileName::withExtension(name, QStringLiteral("wav"), QStringLiteral("Sprachnachricht"));
    FilePicker* picker = picker_;
    const std::optional<QString> path = co_await picker->chooseSaveLocation(QStringLiteral("Sprachnachricht speichern"), name);
    if (!self || !path) co_return;  // cancelled: nothing to tell
    QSaveFile file(*path);
    // QSaveFile writes to a temporary file and replaces the target on commit. A failed or short
    // write skips the commit, so a file already there under this name stays as it was.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(*bytes) == bytes->size() && file.commit();
    _zeigeHinweis(written ? QStringLiteral("Sprachnachricht gespeichert: ") + QFileInfo(*path).fileName() : failedNotice);
}

QString ChatPanel::voiceNotAudioNotice() {
    return QStringLiteral("Sprachnachricht nicht gespeichert: keine Audiodatei.");
}

QString ChatPanel::refusedAddressNotice() { return QStringLiteral("Diese Adresse wird nicht geöffnet."); }

// Opens a tapped address outside the program if its kind allows it. A web page over http is
// accepted as a link but not as a file, and an address without a host is refused in both cases. An
// empty address is ignored without a notice.
void ChatPanel::_handleFileTap(const QString& address, bool link) {
    if (address.isEmpty()) return;
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // Links open on the web; file messages only from the server (what the resolver accepts).
    const bool allowed = url.isValid() && !url.host().isEmpty() &&
                         (link ? (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
                               : (scheme == QLatin1String("https") && resolve_(address) == address));
    if (!allowed) {
        _zeigeHinweis(refusedAddressNotice());
        return;
    }
    if (launcher_ && launcher_->canLaunch(url)) launcher_->launch(url);
}

QCoro::Task<void> ChatPanel::_jumpToMessage(QString id) {
    // A message older than the window first joins it.
    const QList<Message> all = chat_.getMessagesForConversation(peer_);
    for (qsizetype i = 0; i < windowStart_ && i < all.size(); ++i) {
        if (all[i].id() == id) {
            // Starts up to twenty messages before the target for context: index 50 gives 30, index
            // 5 gives 0. growWindow rebuilds at once, so the entries fetched below include the
            // target.
            growWindow(std::max<qsizetype>(0, i - 20));
            break;
        }
    }
    int index = -1;
    const ChatEntryList entries =
        cache_.entriesFor(shownMessages(chat_.getMessagesForConversation(peer_)), firstUnreadId_, &withoutReactions,
                          [this](const Message& m) { return isReadForDivider(m); });
    // The position is counted in entries, not messages, because entries of other kinds take rows
    // too. The kind is tested before the cast, which is valid for message entries.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i]->kind() == ChatEntry::Kind::message &&
            static_cast<const MessageEntry&>(*entries[i]).message().id() == id) {
            index = static_cast<int>(i);
            break;
        }
    }
    // A message that was deleted, or one the filter leaves out, has no entry; the jump then ends
    // without moving the view.
    if (index < 0) co_return;
    // The row's key finds it in the view (the view lays a row out when asked for its rectangle).
    QPointer<ChatTimelineView> view(timeline_);
    // The row is looked up by id at each request, so it is right even if rows were added during
    // the jump. A vanished view or row gives an empty rectangle.
    jump_.keyFor(id)->attach([view, id]() -> QRect {
        if (!view) return QRect();
        const int row = view->rowOfMessage(id);
        return row < 0 ? QRect() : view->rowRect(row);
    });
    QPointer<ChatPanel> self(this);
    co_await jump_.jumpTo(id, timeline_, index, static_cast<int>(entries.size()));
    if (!self) co_return;
    // Restarted for each jump, so a second one shortly after the first is highlighted for the full
    // time.
    highlightTimer_.stop();
    highlightedId_ = id;
    timeline_->setHighlightedMessage(id);
    highlightTimer_.start();
}

}  // namespace brenvoly
