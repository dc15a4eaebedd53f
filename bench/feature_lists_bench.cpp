// What the lists a server fills cost the window, in one run, at 100, 1,000 and 10,000 entries:
// the interests of a mood-code look-up (the result card's chips), the interests in the chat's
// profile dialog (the whole dialog opened), and the administrators' verification inquiries (the
// settings' painted list in a scrolling page). Each case is the time to build what shows and paint
// one frame. Goals: 100 entries within one frame (16 ms), 1,000 within 100 ms, 10,000 within 1 s;
// the lists grow like their data, so the time per entry falls as the list grows (ratios printed
// against the 100-entry case of the same list).
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui_bench_main.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "desktop/ui/inquiry_list.h"
#include "desktop/ui/mood_code_screen.h"
#include "desktop/ui/peer_dialogs.h"
#include "support/ui/ui_test_env.h"

namespace brenvoly {
namespace {

std::map<std::string, std::map<int, double>> g_ms;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

QStringList interests(int n) {
    QStringList out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) out << QStringLiteral("Interesse Nr. %1 – Käsespätzle").arg(i);
    return out;
}

// A few turns of the event loop. Objects given up with deleteLater go too, as they do when the
// App's event loop runs (processEvents alone keeps them, and a closed dialog would go on
// laying itself out with the window).
void settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The benchmark's rounds in `window`, shown: each round times `show` until the window is painted;
// `clear` then takes it down again, untimed. The median is kept under `name`.
template <typename Show, typename Clear>
void paintedRounds(benchmark::State& state, QWidget& window, const char* name, Show show, Clear clear) {
    window.show();
    settle();
    std::vector<double> rounds;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        show();
        window.repaint();
        const double elapsed = t.nsecsElapsed() / 1e6;
        state.SetIterationTime(elapsed / 1e3);
        rounds.push_back(elapsed);
        clear();
        settle();
    }
    g_ms[name][static_cast<int>(state.range(0))] = median(rounds);
}

// The mood-code result card's chips, shown in a card-wide column and painted.
void BM_MoodCodeInterests(benchmark::State& state) {
    const QStringList list = interests(static_cast<int>(state.range(0)));
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    window.resize(800, 600);
    QWidget* chips = nullptr;
    paintedRounds(
        state, window, "mood-code interests",
        [&] {
            chips = MoodCodeScreen::interestChips(list);
            column->addWidget(chips);
            column->activate();
        },
        [&] { delete chips; });
}

// The chat's profile dialog of a profile with n interests, opened and painted.
void BM_ProfileDialogInterests(benchmark::State& state) {
    UserProfile profile;
    profile.trustLevel = 2;
    profile.trustLabel = QStringLiteral("Vertraut");
    profile.interests = interests(static_cast<int>(state.range(0)));
    QWidget window;
    window.resize(800, 600);
    std::optional<QCoro::Task<bool>> task;
    paintedRounds(
        state, window, "profile dialog interests",
        [&] {
            task.emplace(PeerDialogs::showUserProfile(&window, QStringLiteral("jörg"), true, QStringLiteral("jörg@brenvoly.de"),
                                                      PeerDialogs::profileValues(profile)));
            QApplication::processEvents();
        },
        [&] {
            for (ui::ModalOverlay* o : ui::ModalOverlay::openOverlays(&window)) o->done(false);
        });
}

// The settings' inquiry list with n inquiries in a scrolling page, filled and painted.
void BM_Inquiries(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    QList<Inquiry> inquiries;
    for (int i = 0; i < n; ++i) {
        inquiries.append(Inquiry{QStringLiteral("Frage %1: Bitte lade ein Foto deines Ausweises hoch, auf dem Name und "
                                                "Geburtsdatum gut lesbar sind.").arg(i),
                                 QStringLiteral("2025-03-05T10:00:00Z")});
    }
    QScrollArea window;
    window.setWidgetResizable(true);
    window.resize(800, 600);
    paintedRounds(
        state, window, "inquiries",
        [&] {
            auto* page = new QWidget;
            auto* column = new QVBoxLayout(page);
            auto* list = new InquiryList;
            list->setInquiries(inquiries);
            column->addWidget(list);
            column->addStretch();
            window.setWidget(page);
            QApplication::processEvents();
        },
        [&] { delete window.takeWidget(); });
}

BENCHMARK(BM_MoodCodeInterests)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfileDialogInterests)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inquiries)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brenvoly

int main(int argc, char** argv) {
    if (!brenvoly::runUiBenchmarks(argc, argv)) {
        return 1;
    }
    const std::map<int, double> goals{{100, 16}, {1000, 100}, {10000, 1000}};
    std::printf("\n");
    for (const auto& [list, byCount] : brenvoly::g_ms) {
        const auto floor = byCount.find(100);
        for (const auto& [n, ms] : byCount) {
            const double perEntry = ms * 1000 / n;
            const double floorPerEntry = floor != byCount.end() ? floor->second * 1000 / 100 : perEntry;
            std::printf("%s, %d entries: %.2f ms (goal %.0f ms), %.2f us per entry, %.3fx the per-entry time of 100\n",
                        list.c_str(), n, ms, goals.at(n), perEntry, floorPerEntry > 0 ? perEntry / floorPerEntry : 0.0);
        }
    }
    return 0;
}
