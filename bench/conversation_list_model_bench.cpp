// The conversation list's model (also the contacts list's) taking a new order of its rows:
// - every row in reverse order, at 1,000, 10,000 and 20,000 rows (goal: 10,000 within 20 ms,
//   growing linearly: 20,000 against 1,000 rows within 40x);
// - one row moved to the top, at 1,000 and 10,000 rows;
// each against the floor of one pass that puts every row's key into a hash. The same new order
// in a shown list view with the App's row delegate, laid out and painted, shows what the window
// spends on it.
#include <QApplication>
#include <QHash>
#include <QListView>
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "desktop/ui/conversation_list.h"
#include "support/ui/ui_test_env.h"

using namespace brenvoly;

namespace {

QList<ConversationRow> rowsOf(int n, bool reversed) {
    QList<ConversationRow> rows;
    rows.reserve(n);
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    for (int k = 0; k < n; ++k) {
        const int i = reversed ? n - 1 - k : k;
        ConversationRow r;
        r.conversation = Conversation(QStringLiteral("user%1@brenvoly.de").arg(i), QStringLiteral("Nutzer %1").arg(i),
                                      {}, at.addSecs(-i), i % 3);
        rows.append(r);
    }
    return rows;
}

// A copy of `rows` that shares nothing with it, as a rebuild of the list hands over.
QList<ConversationRow> fresh(const QList<ConversationRow>& rows) {
    QList<ConversationRow> copy = rows;
    copy.detach();
    return copy;
}

// Alternates between `a` and `b` (the model starts at `a`), timing each new order alone.
void alternate(benchmark::State& state, const QList<ConversationRow>& a, const QList<ConversationRow>& b,
               QListView* view = nullptr) {
    ConversationListModel model;
    if (view) view->setModel(&model);
    model.setRows(fresh(a));
    if (view) QApplication::processEvents();
    bool toB = true;
    for (auto _ : state) {
        state.PauseTiming();
        QList<ConversationRow> next = fresh(toB ? b : a);
        state.ResumeTiming();
        model.setRows(std::move(next));
        // The view lays out and paints the new order.
        if (view) {
            view->viewport()->repaint();
            QApplication::processEvents();
        }
        toB = !toB;
    }
    if (view) view->setModel(nullptr);
}

void BM_NewOrder(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    alternate(state, rowsOf(n, false), rowsOf(n, true));
}
BENCHMARK(BM_NewOrder)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_MoveToTop(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const QList<ConversationRow> a = rowsOf(n, false);
    QList<ConversationRow> b = a;
    b.move(n - 1, 0);
    alternate(state, a, b);
}
BENCHMARK(BM_MoveToTop)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_NewOrderInView(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    QListView view;
    view.setItemDelegate(new ConversationRowDelegate(&view));
    view.setUniformItemSizes(false);
    view.setResizeMode(QListView::Adjust);
    view.resize(420, 800);
    view.show();
    alternate(state, rowsOf(n, false), rowsOf(n, true), &view);
}
BENCHMARK(BM_NewOrderInView)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The least any new order costs: one pass putting each row's key into a hash.
void BM_KeyPassFloor(benchmark::State& state) {
    const QList<ConversationRow> rows = rowsOf(static_cast<int>(state.range(0)), true);
    for (auto _ : state) {
        QHash<QString, qsizetype> keys;
        keys.reserve(rows.size());
        for (qsizetype i = 0; i < rows.size(); ++i) keys.insert(rows[i].conversation.jid(), i);
        benchmark::DoNotOptimize(keys.size());
    }
}
BENCHMARK(BM_KeyPassFloor)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    testing::prepareUiEnvironment();
    QApplication app(argc, argv);
    testing::finishUiSetup(app);
    return bench::runBenchmarks(argc, argv, "conversation list model, new order (ratio):",
                                {{"BM_NewOrder/10000", "BM_KeyPassFloor/10000"},
                                 {"BM_NewOrder/20000", "BM_NewOrder/1000"},
                                 {"BM_MoveToTop/10000", "BM_KeyPassFloor/10000"},
                                 {"BM_MoveToTop/10000", "BM_MoveToTop/1000"},
                                 {"BM_NewOrderInView/10000", "BM_NewOrderInView/1000"}});
}
