/*
 * Builds one client out of real services over a loopback server and drives it through login,
 * logout and restart from synchronous test code. ChatClientParts holds the objects that die with a
 * restart, while ChatClientStack keeps what survives it: folder, keychain, preferences, timings
 * and clock skew. Each build destroys the old parts before it creates new ones from those values.
 * Login and logout then run on the current parts, waiting on each coroutine so that the next step
 * starts after the previous one has finished.
 */
#include "chat_client_stack.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QSet>
#include <memory>
#include <qcoro/qcorotask.h>

#include "desktop/platform/fixed_app_directories.h"
#include "desktop/platform/memory_keychain.h"
#include "desktop/platform/memory_preferences_store.h"
#include "desktop/services/device_identity.h"
#include "desktop/services/encryption_service.h"
#include "shared/api/file_upload_service_base.h"
#include "desktop/services/message_recall_service.h"
#include "desktop/services/pre_key_service.h"
#include "desktop/services/session_service.h"
#include "desktop/services/websocket_bridge_service.h"
#include "shared/models/jid.h"
#include "shared/util/log.h"
#include "support/task_wait.h"
#include "support/test_draft_server.h"
#include "support/test_key_server.h"
#include "support/test_rest_api.h"

namespace brenvoly::testing {

ChatServerEnv::ChatServerEnv() {
    // Listening begins here, before a ChatClientStack can be given this environment and copy the
    // host and port into its options.
    server.listen();
    chat = std::make_unique<TestChatServer>(server);
    keys = std::make_unique<TestKeyServer>(server);
    drafts = std::make_unique<TestDraftServer>(server);
    rest = std::make_unique<TestRestApi>(server);
}

// Defaulted here, where the server helper types are complete; the header only declares some of
// them. Members go in reverse order, so the helpers are destroyed before the TestServer they were
// built on.
ChatServerEnv::~ChatServerEnv() = default;

// Everything one client owns, in the order the composition root creates it.
struct ChatClientParts {
    // recallSkew is a pointer so that the clock reads the current value at each call: after
    // advanceRecallClock(90 s) the recall service sees a time 90 s ahead without a rebuild. It
    // must outlive these parts.
    ChatClientParts(ChatServerEnv& env, const QString& root, ChatTimings timings, Keychain& keychain,
                    PreferencesStore& prefs, const std::chrono::seconds* recallSkew,
                    std::chrono::milliseconds bundleWait)
        : dirs(root),
          recall(MessageRecallService::kDefaultWindow,
                 [recallSkew] { return QDateTime::currentDateTimeUtc().addSecs(recallSkew->count()); }) {
        WebSocketBridgeOptions options;
        options.client.host = env.server.host();
        options.client.port = env.server.port();
        options.client.tls = env.server.clientTlsConfiguration();
        options.client.reconnectWaits = {std::chrono::milliseconds(100)};
        options.bundleWait = bundleWait;
        // The bridge waits this long for the backup, answer or not (the product: 8 s); only the
        // logins with history fetch it. A loaded machine answers well after 300 ms.
        options.backupWait = std::chrono::milliseconds(2000);
        identity = std::make_unique<DeviceIdentity>(prefs);
        bridge = std::make_unique<WebSocketBridgeService>(*identity, options);
        encryption = std::make_unique<EncryptionService>(dirs, keychain);
        preKeys = std::make_unique<PreKeyService>(*bridge);
        session = std::make_unique<SessionService>();
        session->setWebSocketBridge(bridge.get());
        HttpOptions http;
        http.tls = env.server.clientTlsConfiguration();
        http.timeout = TestServer::kClientRequestTimeout;
        upload = std::make_unique<FileUploadServiceBase>(http);
        upload->setServerInfo(QStringLiteral("%1:%2").arg(env.server.host()).arg(env.server.port()));
        // Created last because it takes references to the services above.
        chat = std::make_unique<ChatProvider>(*encryption, *upload, recall, *preKeys, *session, *bridge,
                                              dirs.applicationSupportDir(), timings);
    }
    // The engine goes first, while the services it refers to still exist. Disposal of the keys is
    // waited for, so it has ended before the members are destroyed.
    ~ChatClientParts() {
        chat.reset();
        bridge->disconnect();
        QCoro::waitFor(encryption->dispose());
    }

    FixedAppDirectories dirs;
    std::unique_ptr<DeviceIdentity> identity;
    std::unique_ptr<WebSocketBridgeService> bridge;
    std::unique_ptr<EncryptionService> encryption;
    std::unique_ptr<PreKeyService> preKeys;
    std::unique_ptr<SessionService> session;
    std::unique_ptr<FileUploadServiceBase> upload;
    MessageRecallService recall;
    std::unique_ptr<ChatProvider> chat;
};

ChatClientStack::ChatClientStack(ChatServerEnv& env, QString root, ChatTimings timings)
    : env_(env),
      root_(std::move(root)),
      timings_(timings),
      keychain_(std::make_unique<MemoryKeychain>()),
      prefs_(std::make_unique<MemoryPreferencesStore>()) {
    build();
}

ChatClientStack::~ChatClientStack() = default;

void ChatClientStack::build() {
    // Without this reset, make_unique would construct the new client while the old one still had
    // the same folder in use; the assignment destroys the old one only afterwards.
    parts_.reset();
    parts_ = std::make_unique<ChatClientParts>(env_, root_, timings_, *keychain_, *prefs_, &recallSkew_,
                                               bundleWait_);
    // Cleared after the old parts are gone, so the counts cover the new bridge alone.
    framesHandled_.clear();
    // Qt calls slots in connection order, so a slot the engine connected during its construction
    // runs before this count. With the bridge as context object, the connection ends when the
    // bridge is destroyed.
    QObject::connect(parts_->bridge.get(), &WebSocketBridgeService::messageStream, parts_->bridge.get(),
                     [this](const Json& frame) { framesHandled_[json::string(frame, "type")] += 1; });
}

void ChatClientStack::restart() { build(); }

void ChatClientStack::restartWithEmptyKeychain() {
    // The old EncryptionService was given a reference to the keychain, so it has to go before the
    // keychain is replaced. The preferences stay.
    parts_.reset();
    keychain_ = std::make_unique<MemoryKeychain>();
    build();
}

// References from these accessors last until the next build; restart and setBundleWait both
// invalidate them.
ChatProvider& ChatClientStack::chat() { return *parts_->chat; }
SessionService& ChatClientStack::session() { return *parts_->session; }
WebSocketBridgeService& ChatClientStack::bridge() { return *parts_->bridge; }
MessageRecallService& ChatClientStack::recall() { return parts_->recall; }

QString ChatClientStack::token() const { return parts_->bridge->token().value_or(QString()); }

bool ChatClientStack::authenticated() const {
    return parts_->bridge->connectionState() == ConnectionState::authenticated;
}

// Names the last user whose session login succeeded, since neither logout nor a restart clears
// user_.
QString ChatClientStack::jid() const { return normalizeJid(user_); }

bool ChatClientStack::login(const QString& user, const QString& password, bool withHistory) {
    ChatClientParts& p = *parts_;
    // The answers to the login's own requests (catch-up, unread counts, conversation list) are
    // applied before the test goes on, so a frame the test has pushed next is not overwritten
    // by one of them, however busy the machine is.
    auto answered = std::make_shared<QSet<QString>>();
    // Connected before the login sends anything, so an early answer is not missed. The guard below
    // removes it on every return path.
    const QMetaObject::Connection watch =
        QObject::connect(p.bridge.get(), &WebSocketBridgeService::messageStream, p.bridge.get(),
                         [answered](const Json& frame) { answered->insert(json::string(frame, "type")); });
    const auto unwatch = qScopeGuard([watch] { QObject::disconnect(watch); });
    if (!QCoro::waitFor(p.session->login(user, password))) return false;
    user_ = user;
    // The per-login steps of the root view, in its order.
    // A failing key load ends the sequence (the app goes on); waitTask hands the failure on
    // where QCoro::waitFor would wait for ever.
    try {
        waitTask(p.encryption->initialize(user));
    } catch (const std::exception& e) {
        // At this point the session is logged in and user_ is already set, although the caller
        // gets false.
        logLine(QStringLiteral("Login: loading the keys failed: ") + QString::fromUtf8(e.what()));
        return false;
    }
    // Needs the keys that initialize has just loaded.
    p.preKeys->uploadPreKeys(*p.encryption);
    p.chat->setCurrentUser(user);
    QCoro::waitFor(p.chat->switchAccount(user));
    if (withHistory) QCoro::waitFor(p.chat->startHistory(user, password));
    else QCoro::waitFor(p.chat->loadLocalHistory());
    p.bridge->sendPresence(QStringLiteral("online"));
    p.chat->requestConversations();
    p.upload->setDefaultToken(p.bridge->token());
    // The set remembers types, so the two answers may come in either order. The outcome of this
    // wait does not enter the return value, which reflects the session login and the key load.
    waitUntil([&] {
        return answered->contains(QStringLiteral("conversation_reads")) &&
               answered->contains(QStringLiteral("conversations"));
    });
    return true;
}

// The session ends first, while the user and keys are still set; the keys are forgotten last. No
// object is rebuilt, so the next login runs on the same engine.
void ChatClientStack::logout() {
    ChatClientParts& p = *parts_;
    QCoro::waitFor(p.session->logout());
    p.chat->setCurrentUser(QString());
    p.chat->clearLocalState();
    p.encryption->forget();
}

}  // namespace brenvoly::testing
