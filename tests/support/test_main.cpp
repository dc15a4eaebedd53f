// Shared main() of the test binaries: the Qt application exists for the whole run so that
// asynchronous tests can drive the event loop (QCoro::waitFor, QSignalSpy::wait).
#include <QCoreApplication>
#include <gtest/gtest.h>

#include "support/test_process_end.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    // The process ends (after its leak check) with the application still up: a wait that was
    // still pending when the tests finished, such as a coroutine on a timer, is then still held
    // by the event loop rather than reported as lost.
    QCoreApplication app(argc, argv);
    brenvoly::testing::endTestProcess(RUN_ALL_TESTS());
}
