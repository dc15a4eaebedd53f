#pragma once
// What the benchmarks of a whole App share: an App started with platform doubles in a window,
// figures of this process from /proc, a first-paint watch, and cases run in a child process of
// the benchmark program (the child prints "<ms> <KiB>" on its last line).
#include <QCoreApplication>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <cstring>

#include "desktop/app/app_view.h"
#include "desktop/platform/qt_window_control.h"
#include "desktop/ui/app_services.h"
#include "desktop/app/messenger_desktop_app.h"
#include "desktop/services/session_service.h"
#include "desktop/tests/headless_app_platform.h"
#include "support/task_wait.h"
#include "support/test_chat_server.h"
#include "support/test_key_server.h"
#include "support/test_server.h"
#include "support/wait_until.h"

namespace brenvoly::bench {

inline qint64 statusKiB(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(field)) return line.mid(static_cast<int>(std::strlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Emits `painted` on the first paint of the watched widget.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted = true;
        return false;
    }
};

inline AppView* startApp(QMainWindow& window, const QString& root, const AppOptions& options) {
    auto* view = new AppView(options);
    window.setCentralWidget(view);
    testing::provideHeadlessPlatform(*view, root);
    view->registrarFor(QStringLiteral("window_manager")).provide<WindowControl>(std::make_shared<QtWindowControl>(&window));
    return view;
}

// The loopback test server with its chat and key parts and the account "alice" ("pw-alice").
struct AliceServer {
    testing::TestServer server;
    testing::TestChatServer chat{server};
    testing::TestKeyServer keys{server};
    AliceServer() {
        server.listen();
        server.addAccount(QStringLiteral("alice"), QStringLiteral("pw-alice"));
    }
    // Options of an App that talks to this server.
    AppOptions appOptions() const {
        AppOptions options;
        options.server.host = server.host();
        options.server.port = server.port();
        options.server.tls = server.clientTlsConfiguration();
        return options;
    }
};

// Waits until `view`'s App is ready; false when it did not get there.
inline bool appReady(AppView* view) {
    return testing::waitUntil([&] { return view->runtime() && view->runtime()->root && view->runtime()->root->ready(); });
}

// Waits for `view`'s App to be ready, then logs alice in; her services, or null when either
// step failed.
inline AppServices* loginAlice(AppView* view) {
    if (!appReady(view)) return nullptr;
    AppServices& services = view->runtime()->root->services();
    if (!testing::waitTask(services.get<SessionService>().login(QStringLiteral("alice"), QStringLiteral("pw-alice")))) {
        return nullptr;
    }
    return &services;
}

// The App in `window` (1200 x 800, shown) over the data folder `root`, alice logged in; her
// services, or null when that failed.
inline AppServices* showLoggedInAlice(QMainWindow& window, const QString& root, const AppOptions& options) {
    window.resize(1200, 800);
    AppView* view = startApp(window, root, options);
    window.show();
    return loginAlice(view);
}

struct Figures {
    double ms = 0;
    double kib = 0;
};

// The numbers of the child's last line (empty when it printed none).
inline QList<double> runChildValues(const char* mode) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), QString::fromLatin1(mode)});
    p.waitForFinished(120000);
    QList<double> values;
    for (const QByteArray& part : p.readAllStandardOutput().trimmed().split('\n').last().split(' ')) {
        bool ok = false;
        const double v = part.toDouble(&ok);
        if (ok) values.append(v);
    }
    return values;
}

inline Figures runChild(const char* mode) {
    const QList<double> values = runChildValues(mode);
    Figures f;
    if (values.size() == 2) {
        f.ms = values[0];
        f.kib = values[1];
    }
    return f;
}

}  // namespace brenvoly::bench
