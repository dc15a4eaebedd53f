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
    int status = 0;
    {
        QCoreApplication app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    brenvoly::testing::endTestProcess(status);
}
