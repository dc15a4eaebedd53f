// A call asked for many times in one turn of the event loop runs once, in the next turn; one
// cancelled (made directly meanwhile) does not run; nor one whose owner is gone.
#include <QCoreApplication>
#include <QObject>
#include <gtest/gtest.h>
#include <memory>

#include "brenvoly_ui/common/once_per_turn.h"

using namespace brenvoly::ui;

namespace {

TEST(OncePerTurn, ManyAsksInATurnMakeOneCallInTheNext) {
    QObject owner;
    int calls = 0;
    OncePerTurn once(&owner, [&] { ++calls; });
    for (int i = 0; i < 200; ++i) once.request();
    EXPECT_TRUE(once.isPending());
    EXPECT_EQ(calls, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(once.isPending());
    // Asked again after it ran: once more.
    once.request();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 2);
}

TEST(OncePerTurn, ACancelledCallDoesNotRunAndOneAskedAgainRunsOnce) {
    QObject owner;
    int calls = 0;
    OncePerTurn once(&owner, [&] { ++calls; });
    once.request();
    once.cancel();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
    once.request();
    once.cancel();
    once.request();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST(OncePerTurn, NoCallOnceTheOwnerIsGone) {
    int calls = 0;
    {
        auto owner = std::make_unique<QObject>();
        OncePerTurn once(owner.get(), [&] { ++calls; });
        once.request();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);
}

}  // namespace
