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
    int status = 1;
    {
        QApplication app(argc, argv);
        if (brenvoly::testing::finishUiSetup(app)) {
            status = RUN_ALL_TESTS();
        }
    }
    brenvoly::testing::endTestProcess(status);
}
