#pragma once
// One complete client for chat tests: its own folder with its own databases (key store and
// message store), its own bridge, session, key and upload services and chat engine, talking to
// the loopback test server. `login` runs the per-login steps the root view runs; `restart`
// throws every object away and builds them again over the same folder, like a new start of the
// application.
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "desktop/providers/chat_provider.h"
#include "support/test_server.h"

namespace brenvoly::testing {

struct ChatClientParts;

class ChatClientStack {
public:
    ChatClientStack(TestServer& server, QString root, ChatTimings timings = {});
    ~ChatClientStack();

    // Logs in and runs the per-login set-up (encryption, pre-keys, current user, store account,
    // local history), as the root view does. False when the login failed.
    bool login(const QString& user, const QString& password);
    // Presence offline, disconnect, forget the user and the chat state.
    void logout();
    // Drops the connection without logging out (the client reconnects by itself).
    void restart();

    ChatProvider& chat();
    const QString& root() const { return root_; }
    const QString& user() const { return user_; }
    QString jid() const;

private:
    void build();

    TestServer& server_;
    QString root_;
    ChatTimings timings_;
    QString user_;
    std::unique_ptr<ChatClientParts> parts_;
};

// Runs the event loop until `done` answers true or `timeoutMs` pass; answers `done()`.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000);

}  // namespace brenvoly::testing
