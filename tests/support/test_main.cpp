// Shared main() of the test binaries: the Qt application exists for the whole run so that
// asynchronous tests can drive the event loop (QCoro::waitFor, QSignalSpy::wait).
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
