#include "support/ui/ui_test_env.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLocale>
#include <cstdio>

#include "brenvoly_ui/theme/app_theme.h"

namespace brenvoly::testing {

void prepareUiEnvironment() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

bool finishUiSetup(QApplication& app) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ui::AppTheme::install(app, ui::AppTheme::darkTheme());
    const QStringList families = QFontDatabase::families();
    bool ok = true;
    for (const QString& family : ui::AppTheme::fontFamilies()) {
        if (!families.contains(family)) {
            std::fprintf(stderr, "font family missing: %s\n", qPrintable(family));
            ok = false;
        }
    }
    return ok;
}

}  // namespace brenvoly::testing
