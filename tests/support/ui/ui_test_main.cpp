// main() of the widget test binaries: gtest first (listing the tests needs no display), then a
// QApplication on the offscreen platform with the German locale, the Noto fonts and the theme.
#include <QApplication>
#include <gtest/gtest.h>

#include "support/test_process_end.h"
#include "support/ui/ui_test_env.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    brenvoly::testing::prepareUiEnvironment();
    // The process ends (after its leak check) with the application still up: a wait that was
    // still pending when the tests finished, such as a coroutine on a timer, is then still held
    // by the event loop rather than reported as lost.
    QApplication app(argc, argv);
    brenvoly::testing::endTestProcess(brenvoly::testing::finishUiSetup(app) ? RUN_ALL_TESTS() : 1);
}
