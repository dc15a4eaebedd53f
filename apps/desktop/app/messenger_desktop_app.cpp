/*
 * Builds the graph of services behind the screens, keeps it in step with the login and takes it
 * down again. start() launches _initializeServices, which creates the services in dependency
 * order, registers them by type, tries to restore a session and then swaps the loading page for
 * the router. From then on login changes go through onLoginState, which either runs the per-user
 * set-up in _onAuthenticated or clears the previous user's state. The coroutines use this object's
 * members across waits, so they test a QPointer and disposed_ before touching them again. The
 * destructor deletes the screens first and then calls dispose().
 */
#include "desktop/app/messenger_desktop_app.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

#include "desktop/ui/app_router.h"
#include "desktop/models/persona.h"
#include "desktop/platform/app_directories.h"
#include "desktop/platform/audio_player.h"
#include "desktop/platform/audio_recorder.h"
#include "desktop/platform/keychain.h"
#include "desktop/platform/microphone_permission.h"
#include "desktop/platform/camera_channel.h"
#include "desktop/platform/photo_picker.h"
#include "desktop/platform/plugin_registry.h"
#include "desktop/platform/share_sheet.h"
#include "desktop/platform/preferences_store.h"
#include "desktop/platform/file_picker.h"
#include "desktop/platform/url_launcher.h"
#include "desktop/providers/chat_provider.h"
#include "desktop/notifications/notification_listener.h"
#include "desktop/services/audio_recording_service.h"
#include "desktop/services/bridge_token_provider.h"
#include "desktop/services/calendar_service.h"
#include "desktop/services/conversation_flags_service.h"
#include "desktop/services/desktop_notification_service.h"
#include "desktop/services/encryption_service.h"
#include "desktop/services/file_upload_service.h"
#include "desktop/services/message_recall_service.h"
#include "desktop/services/parental_control_service.h"
#include "desktop/services/password_service.h"
#include "desktop/services/persona_service.h"
#include "desktop/services/pre_key_service.h"
#include "desktop/services/preferences_service.h"
#include "desktop/services/webrtc_service.h"
#include "desktop/platform/webrtc_platform.h"
#include "desktop/services/profile_service.h"
#include "desktop/services/real_contact_service.h"
#include "desktop/services/secure_storage_service.h"
#include "desktop/services/session_service.h"
#include "desktop/services/verification_service.h"
#include "desktop/services/websocket_bridge_service.h"
#include "desktop/services/window_manager_service.h"
#include "shared/util/async.h"
#include "shared/util/log.h"
#include "shared/util/secure_wipe.h"
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

namespace {
// Gives a reference and takes no share in the plugin, so another owner has to keep the plugin
// alive as long as the reference is used.
template <class T>
T& required(const std::shared_ptr<T>& p, const char* what) {
    if (!p) throw std::logic_error(std::string("no platform plugin provides ") + what);
    return *p;
}
}  // namespace

// Other services and the registry hold pointers and references to the object in a field, so
// replacing it would leave them dangling. A second call therefore throws and leaves the first
// object in place.
template <class T>
void MessengerDesktopApp::setOnce(std::unique_ptr<T>& field, std::unique_ptr<T> value) {
    if (field) throw std::logic_error("a service of the root view was set twice");
    field = std::move(value);
}

MessengerDesktopApp::MessengerDesktopApp(std::unique_ptr<WindowManagerServiceImpl> windowService,
                                         std::unique_ptr<DesktopNotificationService> notificationService,
                                         std::unique_ptr<EncryptionService> encryptionService,
                                         std::unique_ptr<PreKeyService> preKeyService,
                                         std::unique_ptr<WebSocketBridgeService> bridge, PluginRegistry& platform,
                                         AppOptions options, QWidget* parent)
    : QWidget(parent),
      windowService_(std::move(windowService)),
      notificationService_(std::move(notificationService)),
      encryptionService_(std::move(encryptionService)),
      preKeyService_(std::move(preKeyService)),
      bridge_(std::move(bridge)),
      platform_(platform),
      options_(std::move(options)),
      services_(new AppServices(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The stack holds the loading page now and the router later, so the change to the routed App
    // is a page switch inside the same view.
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);
    // The plain loading app: the text centred on a plain orange page.
    auto* loading = new ui::PlainLabel(QStringLiteral("LOADING..."));
    loading->setObjectName(QStringLiteral("loadingPage"));
    loading->setAlignment(Qt::AlignCenter);
    loading->setAutoFillBackground(true);
    loading->setStyleSheet(QStringLiteral("QLabel#loadingPage { background: #FF6600; color: #000000; }"));
    loadingPage_ = loading;
    stack_->addWidget(loadingPage_);
}

MessengerDesktopApp::~MessengerDesktopApp() {
    // The screens go before the services they show.
    delete stack_;
    stack_ = nullptr;
    // The router became a child of the stack when it was added as a page, so it was deleted
    // together with the stack and only the pointer is left to clear.
    router_ = nullptr;
    dispose();
}

void MessengerDesktopApp::start() {
    // A second run of _initializeServices would make setOnce throw, so repeated calls end here.
    if (started_) return;
    started_ = true;
    // Connected before the services exist; until a login, onLifecycle just records the state, so
    // an early change does no harm to the start.
    lifecycleSubscription_ = connect(qApp, &QGuiApplication::applicationStateChanged, this,
                                     [this](Qt::ApplicationState s) { onLifecycle(s); });
    startDetached(_initializeServices(), QStringLiteral("starting the services"));
}

QCoro::Task<void> MessengerDesktopApp::_initializeServices() {
    QPointer<MessengerDesktopApp> self(this);
    // The three needed plugins are looked up before the first service is made, so a missing one
    // ends the start with nothing half built and the loading page still showing.
    Keychain& keychain = required(platform_.get<Keychain>(), "the keychain");
    PreferencesStore& prefs = required(platform_.get<PreferencesStore>(), "the preferences store");
    AppDirectories& dirs = required(platform_.get<AppDirectories>(), "the application directories");
    const HttpOptions http = options_.server.http();

    setOnce(_secureStorageService, std::make_unique<SecureStorageService>(keychain));
    setOnce(_sessionService, std::make_unique<SessionService>(options_.loginWait));
    _sessionService->setWebSocketBridge(bridge_.get());
    // The window source set next reads undoSendSeconds on each call, so a change from 10 to 20
    // counts from the next call on. It captures a plain pointer to the session service, which is
    // declared before the recall service and so is destroyed after it.
    setOnce(_messageRecallService, std::make_unique<MessageRecallService>(std::chrono::seconds(30), options_.recallClock));
    // The recall window is the one chosen on the undo-send screen.
    _messageRecallService->setWindowSource(
        [session = _sessionService.get()] { return std::chrono::seconds(session->undoSendSeconds); });
    setOnce(_fileUploadService, std::make_unique<FileUploadService>(http));
    setOnce(_audioRecordingService,
            std::make_unique<AudioRecordingService>(platform_.get<AudioRecorder>(), platform_.get<MicrophonePermission>(),
                                                    dirs.temporaryDir()));
    // The chat provider is built from the services named here, so they must all exist by now. The
    // profile and preferences services come later and are therefore handed over by assignment.
    setOnce(_chatProvider, std::make_unique<ChatProvider>(*encryptionService_, *_fileUploadService,
                                                          *_messageRecallService, *preKeyService_, *_sessionService,
                                                          *bridge_, dirs.applicationSupportDir(), options_.timings));
    setOnce(_profileService, std::make_unique<ProfileService>(bridgeTokenProvider(*bridge_), http));
    _chatProvider->profileService = _profileService.get();
    setOnce(_realContactService, std::make_unique<RealContactService>(bridgeTokenProvider(*bridge_), http));
    setOnce(_parentalControlService, std::make_unique<ParentalControlService>(bridgeTokenProvider(*bridge_), http,
                                                                                options_.parentalClock));
    setOnce(_verificationService, std::make_unique<VerificationService>(bridgeTokenProvider(*bridge_), http));
    setOnce(_preferencesService, std::make_unique<PreferencesService>(prefs));
    // The engine honours the user's read-receipt and typing choices.
    _chatProvider->preferencesService = _preferencesService.get();
    setOnce(_conversationFlagsService, std::make_unique<ConversationFlagsService>(prefs));
    setOnce(_personaService, std::make_unique<PersonaService>());
    // The starting persona is chosen while no session service is attached yet; swapping this line
    // with the next would run the switch with one.
    _personaService->switchPersona(QStringLiteral("arbeit"));
    _personaService->attachSessionService(_sessionService.get());
    setOnce(_calendarService, std::make_unique<CalendarService>());
    setOnce(_passwordService, std::make_unique<PasswordService>(bridgeTokenProvider(*bridge_), http));

    // The server address of the REST services and of the uploads.
    const QString host = options_.server.host;
    const int port = options_.server.port;
    _profileService->setServerInfo(host, port);
    _realContactService->setServerInfo(host, port);
    _parentalControlService->setServerInfo(host, port);
    _verificationService->setServerInfo(host, port);
    _passwordService->setServerInfo(host, port);
    _fileUploadService->setServerInfo(options_.server.hostWithPort());

    // Without a WebRTC plugin no call service is made; webRtcService() then returns null and the
    // type is not provided to the screens below.
    if (WebRtcPlatform* webrtc = platform_.get<WebRtcPlatform>().get()) {
        setOnce(_webRtcService, std::make_unique<WebRtcService>(*bridge_, *_chatProvider, *webrtc));
    }

    // Has to come after the conversation flags service is made, because the listener is built with
    // a reference to it.
    _wireNotifications();

    // Provided by type, in the fixed order.
    AppServices& s = *services_;
    // The registry is given plain pointers while this class keeps the ownership. All of this must
    // be done before showRoutedApp, since the router is built on the registry.
    s.providePlain(_secureStorageService.get());
    s.providePlain(_sessionService.get());
    s.providePlain(_messageRecallService.get());
    s.providePlain(encryptionService_.get());
    s.providePlain(preKeyService_.get());
    s.providePlain(bridge_.get());
    s.providePlain(_fileUploadService.get());
    s.providePlain(_audioRecordingService.get());
    s.provideWithChanges(_chatProvider.get());
    s.providePlain(_personaService.get());
    s.providePlain(_calendarService.get());
    s.provideWithChanges(_profileService.get());
    s.provideWithChanges(_realContactService.get());
    s.provideWithChanges(_parentalControlService.get());
    s.provideWithChanges(_verificationService.get());
    s.provideWithChanges(_preferencesService.get());
    s.provideWithChanges(_conversationFlagsService.get());
    s.provideWithChanges(_passwordService.get());
    s.providePlain(windowService_.get());
    s.providePlain(notificationService_.get());
    s.providePlain(&options_.server);
    s.providePlain(&options_);
    if (_webRtcService) s.providePlain(_webRtcService.get());
    // Kept in a member because a fallback made here has no other owner, and the registry gets just
    // a plain pointer. The share sheet and the audio player factory follow the same pattern; the
    // camera channel has no fallback and is left out when absent.
    photoPicker_ = platform_.get<PhotoPicker>();
    if (!photoPicker_) photoPicker_ = std::make_shared<QtPhotoPicker>();
    s.providePlain(photoPicker_.get());
    shareSheet_ = platform_.get<ShareSheet>();
    if (!shareSheet_) shareSheet_ = std::make_shared<ClipboardShareSheet>();
    s.providePlain(shareSheet_.get());
    cameraChannel_ = platform_.get<CameraChannel>();
    if (cameraChannel_) s.providePlain(cameraChannel_.get());
    // The chat panel's file pickers and the opener of files and links.
    if (FilePicker* picker = platform_.get<FilePicker>().get()) s.providePlain(picker);
    if (UrlLauncher* launcher = platform_.get<UrlLauncher>().get()) s.providePlain(launcher);
    // The audio player of the timeline's voice messages.
    audioPlayers_ = platform_.get<AudioPlayerFactory>();
    if (!audioPlayers_) audioPlayers_ = std::make_shared<QtAudioPlayerFactory>();
    s.providePlain(audioPlayers_.get());

    // The first point where this coroutine can be suspended: everything above runs in one go, so
    // no other event sees a partly built set of services.
    const bool restored = co_await _sessionService->restoreSession();
    // The QPointer must be tested first, because reading disposed_ is itself an access to this
    // object.
    if (!self || disposed_) co_return;
    loggedIn_ = restored;
    ready_ = true;
    // Login state and user are in the registry before the router is created, so the first routed
    // screen already finds them.
    s.setLoginState(restored);
    s.setCurrentUser(restored ? _sessionService->currentUsername() : std::nullopt);
    showRoutedApp();
    router_->setAuthenticated(restored);
    emit readyChanged();
    if (restored) {
        co_await _onAuthenticated(_sessionService->currentUsername().value_or(QString()));
        if (!self || disposed_) co_return;
    }
    // Connected only after the restored login was set up by the direct call above, so login
    // signals sent before this point do not reach onLoginState.
    connect(_sessionService.get(), &SessionService::isLoggedIn, this,
            [this](bool v) { startDetached(onLoginState(v), QStringLiteral("following the login state")); });
    connect(_sessionService.get(), &SessionService::currentUser, this,
            [this](const std::optional<QString>& user) { services_->setCurrentUser(user); });
}

void MessengerDesktopApp::showRoutedApp() {
    // The router is created on the first call and reused afterwards; later calls just bring its
    // page to the front.
    if (!router_) {
        router_ = new AppRouter(*services_, this);
        stack_->addWidget(router_);
    }
    stack_->setCurrentWidget(router_);
}

QCoro::Task<void> MessengerDesktopApp::onLoginState(bool v) {
    if (disposed_) co_return;
    if (router_) router_->setAuthenticated(v);
    loggedIn_ = v;
    services_->setLoginState(v);
    if (v) {
        // Nothing of this object is used after this wait, so no test for its destruction is needed
        // here.
        co_await _onAuthenticated(_sessionService->currentUsername().value_or(QString()));
        co_return;
    }
    // Forgetting the name lets the same user log in again: otherwise _onAuthenticated would take
    // the new login for a repeat and skip the set-up.
    lastAuthenticatedUser_.reset();
    _chatProvider->setCurrentUser(QString());
    _chatProvider->clearLocalState();
    // The user's loaded private keys, key bytes and sessions leave memory with the login.
    encryptionService_->forget();
    // The parental-control PIN of this login is not kept for the next one.
    _parentalControlService->forgetPin();
}

QCoro::Task<void> MessengerDesktopApp::_onAuthenticated(QString userName) {
    // The password typed at this login (none after a restored session): without a stored one it
    // gives the backup and draft keys, so this device's messages are backed up and searchable.
    std::optional<QString> loginPassword = _sessionService->takeLoginPassword();
    // Runs on every way out, including the early return for a repeated login and an exception. It
    // is declared after loginPassword and so is destroyed before it, while the text still exists.
    const auto wipeLoginPassword = qScopeGuard([&loginPassword] {
        if (loginPassword) secure::wipe(*loginPassword);
    });
    // An empty optional equals no name, so the first login passes. A second call with the same
    // name returns here without sending loginSetUpFinished.
    if (userName.isEmpty() || userName == lastAuthenticatedUser_) co_return;
    // Set before the first wait, so a second call for this user that arrives during the set-up is
    // already turned away.
    lastAuthenticatedUser_ = userName;
    QPointer<MessengerDesktopApp> self(this);
    bool accountSwitched = false;
    bool complete = false;
    // Whether the keys could be loaded: when not, the user is told on screen (and nothing is
    // taken to be sent, as nothing could go out).
    std::optional<StorageFault> keysUnreadable;
    try {
        try {
            co_await encryptionService_->initialize(userName);
        } catch (const std::exception& e) {
            // Only a failure to load the keys is recorded here; the rethrow then takes the common
            // path. For an error that faultOf cannot classify, the value is StorageFault::other,
            // the outer handler logs the text, the fallback below switches the account, and the
            // final signal carries complete = false.
            keysUnreadable = LocalDataHealth::faultOf(e).value_or(StorageFault::other);
            throw;
        }
        if (!self || disposed_) co_return;
        _chatProvider->noteStoreSuccess(LocalStore::keys, StoreAccess::read);
        preKeyService_->uploadPreKeys(*encryptionService_);
        _chatProvider->setCurrentUser(userName);
        co_await _chatProvider->switchAccount(userName);
        if (!self || disposed_) co_return;
        // Marks that the engine has left the previous user. An error after this line, for example
        // while reading the credentials, is logged and reported as incomplete but does not trigger
        // the fallback switch.
        accountSwitched = true;
        StoredCredentials credentials = co_await _secureStorageService->getCredentials();
        if (!self || disposed_) co_return;
        // A stored password wins and the typed one just fills the gap. With neither, as after a
        // restored session without a stored password, only the local history is loaded.
        if (!credentials.password || credentials.password->isEmpty()) credentials.password = loginPassword;
        if (credentials.password && !credentials.password->isEmpty()) {
            const QString password = *credentials.password;
            secure::wipe(*credentials.password);
            if (loginPassword) secure::wipe(*loginPassword);
            co_await _chatProvider->startHistory(userName, password);
        } else {
            co_await _chatProvider->loadLocalHistory();
        }
        if (!self || disposed_) co_return;
        // Ghost mode keeps the user offline for others.
        _sessionService->announceOnline();
        // One later repeat, not a periodic timer. With this as context object, Qt drops the call
        // when the root view is destroyed.
        QTimer::singleShot(options_.presenceRepeat, this, [this] {
            if (!disposed_) _sessionService->announceOnline();
        });
        _chatProvider->requestConversations();
        const std::optional<QString> token = bridge_->token();
        // Without a token the upload service's default is left as it was.
        if (token && !token->isEmpty()) _fileUploadService->setDefaultToken(token);
        complete = true;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("DesktopApp: Encryption init error (non-fatal): ") + QString::fromUtf8(e.what()));
    }
    if (!self || disposed_) co_return;
    if (keysUnreadable) _chatProvider->noteStoreFault(LocalStore::keys, StoreAccess::read, *keysUnreadable);
    // The name is compared again because a logout or another login may have happened during the
    // waits; the fallback must not pull the engine back to a user who is no longer current.
    if (!accountSwitched && lastAuthenticatedUser_ == userName) {
        // Whatever failed, the previous user's store, conversations, drafts and search cache must
        // not stay active for this user: switch the engine to this user's account (and its local
        // history), or end the login when even that fails.
        std::optional<QString> switchError;
        try {
            _chatProvider->setCurrentUser(userName);
            co_await _chatProvider->switchAccount(userName);
            if (!self || disposed_) co_return;
            co_await _chatProvider->loadLocalHistory();
        } catch (const std::exception& e) {
            // C++ allows no co_await inside a handler, so the error text is carried out and the
            // logout is awaited below.
            switchError = QString::fromUtf8(e.what());
        }
        if (!self || disposed_) co_return;
        if (switchError) {
            logLine(QStringLiteral("DesktopApp: Account switch failed, ending the login: ") + *switchError);
            // Cleared here directly, because during a restored session onLoginState is not
            // connected yet and would not do it.
            _chatProvider->setCurrentUser(QString());
            _chatProvider->clearLocalState();
            co_await _sessionService->logout();
        }
        if (!self || disposed_) co_return;
    }
    // Sent after a failure too. complete stays false even when the fallback succeeded, since the
    // full set-up did not run to its end.
    emit loginSetUpFinished(userName, complete);
}

void MessengerDesktopApp::_wireNotifications() {
    // The notification listener on the bridge's frames; desktop notifications themselves are
    // raised by the notification service once it is set up.
    if (!notificationService_) return;
    notificationListener_ = std::make_unique<NotificationListener>(
        *notificationService_, *_conversationFlagsService,
        [this] { return lifecycle_ == Qt::ApplicationActive; },
        [this] { startDetached(windowService_->show(), QStringLiteral("showing window")); });
    // Evaluated on each call, so a changed setting counts without wiring the listener again; with
    // no preferences service, notifications count as enabled.
    notificationListener_->setEnabledCheck(
        [this] { return !_preferencesService || _preferencesService->preferences().notificationsEnabled; });
    notificationSubscription_ = connect(bridge_.get(), &WebSocketBridgeService::messageStream, this,
                                        [this](const Json& frame) { notificationListener_->handleFrame(frame); });
}

void MessengerDesktopApp::onLifecycle(Qt::ApplicationState state) {
    // Stored before the early return, because the notification listener asks for the foreground
    // state in every case, also while nobody is logged in.
    lifecycle_ = state;
    if (state != Qt::ApplicationActive || !loggedIn_ || !_chatProvider) return;
    // Coming back to the foreground refreshes the conversation list and, if a chat is open, that
    // chat's history.
    _chatProvider->requestConversations();
    if (const auto jid = _chatProvider->currentChatJid()) _chatProvider->loadHistory(*jid);
}

void MessengerDesktopApp::dispose() {
    if (disposed_) return;
    // Set before anything is taken down. While the destructor of this class runs, a QPointer to it
    // is not null yet, so this flag is what stops a coroutine that resumes in that time.
    disposed_ = true;
    disconnect(lifecycleSubscription_);
    // Frames must stop before the members are destroyed: the listener outlives the conversation
    // flags service it refers to, as it is declared earlier.
    disconnect(notificationSubscription_);
    // The null tests here and below cover a view destroyed before start() or after a start that
    // failed early. The chat provider and the call service are disposed before the bridge they
    // were built on.
    if (_sessionService) _sessionService->dispose();
    if (_chatProvider) _chatProvider->dispose();
    // End the change notification of the services the screens watch.
    for (QObject* o : std::initializer_list<QObject*>{_profileService.get(), _realContactService.get(),
                                                      _parentalControlService.get(), _verificationService.get(),
                                                      _preferencesService.get()}) {
        // Without arguments this cuts all connections made to the object's signals.
        if (o) o->disconnect();
    }
    if (_webRtcService) _webRtcService->dispose();
    if (bridge_) bridge_->disconnect();
    if (encryptionService_) {
        // Not awaited: the closing task keeps the service until the key store is closed, and
        // with it the folders and the keychain the key store reads while it opens or closes
        // (the host's plugins may be gone before that).
        auto closing = [](std::unique_ptr<EncryptionService> service, std::shared_ptr<AppDirectories> directories,
                          std::shared_ptr<Keychain> keychain) -> QCoro::Task<void> {
            co_await service->dispose();
            // Released by hand in this order: parameter copies of a coroutine are destroyed last
            // to first, which would let go of the keychain and the folders before the service.
            service.reset();
            directories.reset();
            keychain.reset();
        };
        // The arguments are moved or copied into the task's own frame, so it can finish after this
        // object is gone. encryptionService_ is null from here on.
        startDetached(closing(std::move(encryptionService_), platform_.get<AppDirectories>(), platform_.get<Keychain>()),
                      QStringLiteral("closing the key store"));
    }
}

}  // namespace brenvoly
