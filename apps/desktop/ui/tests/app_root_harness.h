#pragma once
// One complete App in a test: its own main window, folders, keychain and preferences, platform
// fakes for displays, tray and notifications, pointed at the loopback test server. `restart`
// throws the window and the App away and starts them again over the same folder.
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

#include "desktop/ui/app_options.h"
#include "desktop/ui/app_router.h"
#include "desktop/app/app_view.h"
#include "desktop/app/messenger_desktop_app.h"
#include "desktop/platform/desktop_notifier.h"
#include "desktop/platform/display_metrics.h"
#include "desktop/platform/memory_keychain.h"
#include "desktop/platform/tray_icon.h"
#include "desktop/providers/chat_provider.h"
#include "support/test_chat_server.h"
#include "support/test_draft_server.h"
#include "support/test_key_server.h"
#include "support/test_rest_api.h"
#include "support/test_server.h"

namespace brenvoly::testing {

// The loopback server with accounts, relay, chat store, key bundles, drafts and the REST API.
struct AppServerEnv {
    AppServerEnv();
    TestServer server;
    TestChatServer chat{server};
    TestKeyServer keys{server};
    TestDraftServer drafts{server};
    TestRestApi rest{server};
};

class FixedDisplays : public DisplayMetrics {
public:
    QList<Display> displays;
    int primary = 0;
    QPointF pointer{100, 100};
    Display primaryDisplay() const override { return displays.at(primary); }
    QList<Display> allDisplays() const override { return displays; }
    QPointF cursorScreenPoint() const override { return pointer; }
};

class FakeTrayIcon : public TrayIcon {
public:
    bool fail = true;
    QCoro::Task<void> setUp(QString) override {
        if (fail) throw std::runtime_error("no tray in this test");
        co_return;
    }
};

class FakeNotifier : public DesktopNotifier {
public:
    bool fail = true;
    QStringList shown;
    QCoro::Task<void> setUp(QString) override {
        if (fail) throw std::runtime_error("no notifier in this test");
        co_return;
    }
    void show(const QString& title, const QString& body) override { shown.append(title + QLatin1Char('|') + body); }
};

class AppRoot {
public:
    // What a test adds to a run: more platform plugins, other options.
    struct Customize {
        std::function<void(AppView& view)> plugins;
        std::function<void(AppOptions& options)> options;
    };

    AppRoot(AppServerEnv& env, QString root, Customize customize = {});
    ~AppRoot();

    // Waits until the services stand and the route table shows its first screen.
    bool waitReady(int timeoutMs = 60000);
    void restart();
    // Ends the App (its window and services) and waits until both stores have closed their
    // files; restart() starts it again over the same folder and keychain. What lies between is
    // the machine's time without the App (a disk that fills, a file that breaks).
    void shutDown();
    // A new start after the platform keychain lost its items.
    void restartWithEmptyKeychain();

    QMainWindow& window() { return *window_; }
    AppView& view() { return *view_; }
    MessengerDesktopApp& app();
    AppRouter& router();
    ChatProvider& chat();
    MemoryKeychain& keychain() { return *keychain_; }
    FixedDisplays& displays() { return *displays_; }
    AppOptions options() const;
    // The shown screen of that type (null when none is shown).
    template <class Screen>
    Screen* screen() const {
        if (!view_) return nullptr;
        for (Screen* s : view_->findChildren<Screen*>()) {
            if (s->isVisible()) return s;
        }
        return nullptr;
    }

    // Through the login screen: types the two fields and presses Enter in the password field.
    bool loginThroughScreen(const QString& user, const QString& password);
    // Waits for the per-login set-up of `user` to finish. A first login makes the account's keys,
    // which on a machine loaded many times over takes far longer than on a quiet one.
    bool waitLoginSetUp(const QString& user, int timeoutMs = 60000);
    void forgetLoginSetUps() { finishedLogins_.clear(); }

    // Options of the next build: the parental PIN window's clock and the ghost-mode minute.
    std::function<std::chrono::steady_clock::time_point()> parentalClock;
    std::chrono::milliseconds ghostModeMinute{60000};

private:
    void build();

    AppServerEnv& env_;
    QString root_;
    Customize customize_;
    std::shared_ptr<MemoryKeychain> keychain_;
    std::shared_ptr<FixedDisplays> displays_;
    std::unique_ptr<QMainWindow> window_;
    QPointer<AppView> view_;
    QStringList finishedLogins_;
};

}  // namespace brenvoly::testing
