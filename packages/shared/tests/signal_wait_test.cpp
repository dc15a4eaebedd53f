// Waiting for one signal emission: one resumption however often the signal fires in a turn,
// none after the wait ended, and none (an empty answer) when the object goes or time runs out.
#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>
#include <chrono>
#include <memory>
#include <optional>

#include "shared/util/async.h"
#include "shared/util/signal_wait.h"
#include "support/wait_until.h"

namespace brenvoly {
namespace {

class Emitter : public QObject {
    Q_OBJECT
signals:
    void value(int v);
    void nothing();
};

struct Seen {
    int resumed = 0;
    std::optional<int> last;
};

QCoro::Task<void> waitOnce(Emitter* e, Seen& seen, std::chrono::milliseconds timeout) {
    const auto answer = co_await waitForSignal(e, &Emitter::value, timeout);
    ++seen.resumed;
    seen.last = answer;
}

QCoro::Task<void> waitTwice(Emitter* e, Seen& seen) {
    // The second wait starts right after the first: a second emission of the first turn must
    // not reach it (nor the first wait, which has ended).
    for (int i = 0; i < 2; ++i) {
        const auto answer = co_await waitForSignal(e, &Emitter::value);
        ++seen.resumed;
        seen.last = answer;
    }
}

void settle() {
    for (int i = 0; i < 8; ++i) QCoreApplication::sendPostedEvents(nullptr, 0);
}

TEST(SignalWaitTest, TwoEmissionsInOneTurnResumeOnce) {
    Emitter e;
    Seen seen;
    startDetached(waitTwice(&e, seen), QStringLiteral("waiting"));
    emit e.value(1);
    emit e.value(2);
    settle();
    EXPECT_EQ(seen.resumed, 1);
    EXPECT_EQ(seen.last, 1);
    emit e.value(3);
    settle();
    EXPECT_EQ(seen.resumed, 2);
    EXPECT_EQ(seen.last, 3);
}

TEST(SignalWaitTest, DestroyedObjectAnswersNone) {
    auto e = std::make_unique<Emitter>();
    Seen seen;
    startDetached(waitOnce(e.get(), seen, std::chrono::milliseconds(-1)), QStringLiteral("waiting"));
    emit e->value(5);  // answered, resumption posted ...
    e.reset();         // ... and the object goes before it runs: still one resumption
    settle();
    EXPECT_EQ(seen.resumed, 1);
    EXPECT_EQ(seen.last, 5);

    auto gone = std::make_unique<Emitter>();
    Seen none;
    startDetached(waitOnce(gone.get(), none, std::chrono::milliseconds(-1)), QStringLiteral("waiting"));
    gone.reset();
    settle();
    EXPECT_EQ(none.resumed, 1);
    EXPECT_FALSE(none.last.has_value());
}

TEST(SignalWaitTest, TimeoutAnswersNoneAndALateEmissionChangesNothing) {
    Emitter e;
    Seen seen;
    startDetached(waitOnce(&e, seen, std::chrono::milliseconds(1)), QStringLiteral("waiting"));
    ASSERT_TRUE(testing::waitUntil([&] { return seen.resumed > 0; }));
    emit e.value(7);
    settle();
    EXPECT_EQ(seen.resumed, 1);
    EXPECT_FALSE(seen.last.has_value());
}

TEST(SignalWaitTest, SignalWithoutArgumentsAnswersAnEmptyTuple) {
    Emitter e;
    int resumed = 0;
    bool answered = false;
    auto wait = [](Emitter* em, int& r, bool& a) -> QCoro::Task<void> {
        const auto answer = co_await waitForSignal(em, &Emitter::nothing);
        ++r;
        a = answer.has_value();
    };
    startDetached(wait(&e, resumed, answered), QStringLiteral("waiting"));
    emit e.nothing();
    emit e.nothing();
    settle();
    EXPECT_EQ(resumed, 1);
    EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace brenvoly

#include "signal_wait_test.moc"
