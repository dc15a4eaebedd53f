#pragma once
// One complete client for chat tests: its own folder with its own databases (key store and
// message store), its own bridge, session, key and upload services and chat engine, talking to
// the loopback test server. `login` runs the per-login steps the root view runs; `restart`
// throws every object away and builds them again over the same folder, like a new start of the
// application.
#include <QHash>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>

#include "desktop/providers/chat_provider.h"
#include "support/test_chat_server.h"
#include "support/test_server.h"
#include "support/wait_until.h"

namespace brenvoly {
class Keychain;
class MessageRecallService;
class SessionService;
class WebSocketBridgeService;
class PreferencesStore;
}  // namespace brenvoly

namespace brenvoly::testing {

struct ChatClientParts;
class TestKeyServer;
class TestDraftServer;
class TestRestApi;

// The loopback server with everything the chat needs: accounts, relay, key bundles, the chat
// relay with its offline queue, and uploads.
struct ChatServerEnv {
    ChatServerEnv();
    ~ChatServerEnv();
    TestServer server;
    std::unique_ptr<TestChatServer> chat;
    std::unique_ptr<TestKeyServer> keys;
    std::unique_ptr<TestDraftServer> drafts;
    std::unique_ptr<TestRestApi> rest;
};

class ChatClientStack {
public:
    ChatClientStack(ChatServerEnv& env, QString root, ChatTimings timings = {});
    ~ChatClientStack();

    // Logs in and runs the per-login set-up (encryption, pre-keys, current user, store account,
    // local history), as the root view does. False when the login failed.
    // With `withHistory` the stored password is there: backup and drafts are set up too.
    bool login(const QString& user, const QString& password, bool withHistory = false);
    // Presence offline, disconnect, forget the user, the chat state and the keys, as the logout does.
    void logout();
    // Builds every object anew over the same folder (a new start of the application).
    void restart();
    // A new start after the platform keychain lost its items (the folder stays as it was).
    void restartWithEmptyKeychain();
    // How long the bridge waits for a key bundle (1 s unless set); takes effect with a new
    // start, so call it before the login.
    void setBundleWait(std::chrono::milliseconds wait) {
        bundleWait_ = wait;
        build();
    }

    ChatProvider& chat();
    SessionService& session();
    WebSocketBridgeService& bridge();
    MessageRecallService& recall();
    // Moves the clock of the undo-send window forward (the window is checked against it).
    void advanceRecallClock(std::chrono::seconds by) { recallSkew_ += by; }
    // The bridge's connection is authenticated.
    bool authenticated() const;
    // The session token of the current connection (empty without one).
    QString token() const;
    const QString& user() const { return user_; }
    // How many frames of `type` the engine has been handed since the stack was built (the
    // engine handles each before this count moves).
    int framesHandled(const QString& type) const { return framesHandled_.value(type); }
    QString jid() const;

private:
    void build();

    ChatServerEnv& env_;
    QString root_;
    ChatTimings timings_;
    QString user_;
    // The platform's keychain and preferences outlive a restart of the application.
    std::unique_ptr<Keychain> keychain_;
    std::unique_ptr<PreferencesStore> prefs_;
    std::unique_ptr<ChatClientParts> parts_;
    std::chrono::seconds recallSkew_{0};
    QHash<QString, int> framesHandled_;
    std::chrono::milliseconds bundleWait_{1000};
};

}  // namespace brenvoly::testing
