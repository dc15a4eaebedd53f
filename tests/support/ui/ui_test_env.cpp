/*
 * Sets up Qt for widget tests in two steps around the creation of the QApplication: the platform
 * is chosen through the environment before it, locale, theme and font check follow after it.
 */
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
    const QStringList wanted = ui::AppTheme::fontFamilies();
    for (qsizetype i = 0; i < wanted.size(); ++i) {
        if (!families.contains(wanted[i])) {
            // The two text families are required; the emoji font only changes how emoji look.
            std::fprintf(stderr, "font family missing: %s\n", qPrintable(wanted[i]));
            // A family missing at index 0 or 1 makes the result false for good, one from index 2
            // on leaves it as it was. The loop goes on either way, so each missing family is
            // printed.
            ok = ok && i >= 2;
        }
    }
    return ok;
}

}  // namespace brenvoly::testing
