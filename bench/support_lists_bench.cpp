// The long lists of the feature screens, each with 100, 1,000 and 10,000 entries from the loopback
// test server, through the screens' own code in a 1200 x 800 window:
//   contacts: "Meine Kontakte" of the real-contact screen, the tab opened;
//   tickets:  the ticket list of the support dialog, shown;
//   thread:   one ticket's messages (of every length) in the support dialog, opened.
// Each case is the time from the step until one frame of the window is painted (the data already
// loaded: the server's answer is not part of it) and the memory the shown list added. Printed per
// entry, so that growth beyond the data's own shows in the ratios between the sizes.
// Goals: 100 entries within one frame (16 ms), 1,000 within 100 ms, 10,000 within 1 s.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTabBar>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "ui_bench_main.h"
#include "desktop/ui/real_contact_screen.h"
#include "desktop/ui/support_dialog.h"
#include "feature_world.h"
#include "shared/util/json_util.h"
#include "support/ui/ui_test_env.h"
#include "support/wait_until.h"

namespace brenvoly {
namespace {

using testing::FeatureWorld;

struct Figures {
    double ms = 0;
    double kib = 0;
};
std::map<std::string, Figures> g_cases;
const int kSizes[] = {100, 1000, 10000};

qint64 rssKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

QString userFor(int n) { return QStringLiteral("viele%1").arg(n); }

// The server with, for each size n, the user "viele<n>": n real contacts, n tickets (the first
// of them a thread of n messages of every length).
struct Server {
    testing::TestServer server;
    testing::TestRestApi rest{server};
    Server() {
        server.listen();
        for (int n : kSizes) {
            for (int i = 0; i < n; ++i) {
                Json entry = Json::object({{"contact_username", json::toStd(QStringLiteral("jörg.müller_%1").arg(i))},
                                           {"verified_at", "2025-03-05T14:07:00Z"},
                                           {"verification_method", i % 2 ? "qr" : "shake"}});
                if (i % 2 == 0) entry["approximate_location"] = "Café Käthe, Görlitzer Straße 12, Berlin";
                if (i % 4 == 0) entry["duration_minutes"] = i % 90;
                rest.addRealContactEntry(userFor(n), entry);
            }
            Json messages = Json::array();
            for (int i = 0; i < n; ++i) {
                QString body = QStringLiteral("Nachricht %1: Grüße aus Köln, die Zustellung hängt weiterhin.").arg(i);
                if (i % 5 == 1) body += QStringLiteral("\nZweite Zeile.\n\nNach einer Leerzeile mit etwas mehr Text darin.");
                if (i % 50 == 2) body = QString(2000, QChar(0x00E4));
                messages.push_back(Json::object({{"sender", i % 2 ? "admin" : "user"}, {"body", json::toStd(body)},
                                                 {"created_at", "2025-03-07T09:05:00Z"}}));
            }
            QList<Json> tickets{Json::object({{"id", "lang"}, {"subject", "Tausend Nachrichten"}, {"status", "in_progress"},
                                              {"messages", messages}})};
            for (int i = 1; i < n; ++i) {
                tickets.append(Json::object({{"id", i}, {"subject", json::toStd(QStringLiteral("Anfrage %1: Übersetzung fehlt").arg(i))},
                                             {"status", i % 2 ? "open" : "resolved"}, {"updated_at", "2025-03-07T09:05:00Z"},
                                             {"messages", Json::array()}}));
            }
            rest.setTickets(userFor(n), tickets);
        }
    }
};

Server& server() {
    static Server* s = new Server;  // lives until the process ends
    return *s;
}

// Paints one frame of the window into an image.
void paintFrame(QWidget& window) {
    static QImage image(QSize(1200, 800), QImage::Format_ARGB32_Premultiplied);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window.render(&image);
}

// Times `step` until a frame is painted after it; keeps the figures under `name`.
template <typename Step>
void timed(benchmark::State& state, const std::string& name, Step step, QWidget& window) {
    const qint64 before = rssKiB();
    QElapsedTimer t;
    t.start();
    step();
    paintFrame(window);
    const double ms = t.nsecsElapsed() / 1e6;
    state.SetIterationTime(ms / 1e3);
    g_cases[name] = {ms, double(rssKiB() - before)};
}

std::unique_ptr<FeatureWorld> worldFor(int n) {
    auto w = std::make_unique<FeatureWorld>(server().server, server().rest, userFor(n));
    w->window().resize(1200, 800);
    w->window().show();
    return w;
}

void BM_Contacts(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto w = worldFor(n);
        auto* screen = qobject_cast<RealContactScreen*>(w->go(QStringLiteral("/real-contact")));
        testing::waitUntil([&] { return !w->realContacts.isLoading() && w->realContacts.contacts().size() == n; });
        paintFrame(w->window());
        timed(state, "contacts/" + std::to_string(n), [&] { screen->tabs()->setCurrentIndex(2); }, w->window());
        if (screen->tab<ContactsListTab>()->shownContacts().size() != n) state.SkipWithError("not every contact is in the list");
    }
}
BENCHMARK(BM_Contacts)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

SupportDialog* openSupport(FeatureWorld& w) {
    w.go(QStringLiteral("/calendar"));
    SupportDialog* d = SupportDialog::open(&w.window(), w.supportEndpoint());
    testing::waitUntil([d] { return !d->loading(); });
    return d;
}

// From the support dialog's new-ticket form of the user with n entries, times choosing
// `selection` (the ticket list, or one ticket's thread) until a frame is painted.
void fromNewTicketForm(benchmark::State& state, const std::string& name, const std::optional<QString>& selection) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto w = worldFor(n);
        SupportDialog* d = openSupport(*w);
        d->select(SupportDialog::newSelection());
        paintFrame(w->window());
        timed(state, name + "/" + std::to_string(n), [&] { d->select(selection); }, w->window());
        if (d->tickets().size() != n) state.SkipWithError("not every ticket arrived");
    }
}

void BM_Tickets(benchmark::State& state) { fromNewTicketForm(state, "tickets", std::nullopt); }
BENCHMARK(BM_Tickets)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Thread(benchmark::State& state) { fromNewTicketForm(state, "thread", QStringLiteral("lang")); }
BENCHMARK(BM_Thread)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Fonts, glyph caches, the style and the server's sample data are made before anything is timed.
void warmUp() {
    server();
    auto w = worldFor(100);
    SupportDialog* d = openSupport(*w);
    d->select(QStringLiteral("lang"));
    paintFrame(w->window());
}

}  // namespace
}  // namespace brenvoly

int main(int argc, char** argv) {
    if (!brenvoly::runUiBenchmarks(argc, argv, brenvoly::warmUp)) {
        return 1;
    }
    auto& g = brenvoly::g_cases;
    const double goals[] = {16, 100, 1000};
    for (const char* list : {"contacts", "tickets", "thread"}) {
        for (int i = 0; i < 3; ++i) {
            const int n = brenvoly::kSizes[i];
            const std::string key = std::string(list) + "/" + std::to_string(n);
            if (!g.count(key)) continue;
            const auto& f = g[key];
            std::printf("%-8s %5d entries: %8.1f ms (goal: <= %.0f ms), %7.2f us per entry; +%.0f KiB, %.2f KiB per entry\n", list, n,
                        f.ms, goals[i], f.ms * 1000 / n, f.kib, f.kib / n);
        }
        for (int i = 1; i < 3; ++i) {
            const std::string small = std::string(list) + "/" + std::to_string(brenvoly::kSizes[i - 1]);
            const std::string large = std::string(list) + "/" + std::to_string(brenvoly::kSizes[i]);
            if (!g.count(small) || !g.count(large) || g[small].ms <= 0) continue;
            std::printf("%-8s time %d / %d: %.1fx for 10x the entries (goal: at most about 10x)\n", list, brenvoly::kSizes[i],
                        brenvoly::kSizes[i - 1], g[large].ms / g[small].ms);
        }
    }
    return 0;
}
