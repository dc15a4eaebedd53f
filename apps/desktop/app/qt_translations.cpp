/*
 * Hands the qtbase catalogue to the running application as a translator it owns; a remembered
 * pointer makes a second install return true without loading again.
 */
#include "desktop/app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include "shared/util/log.h"

namespace brenvoly {

namespace {
// The QPointer turns null when the application deletes its child translator, so a later
// application object gets a new load instead of a dangling pointer.
QPointer<QTranslator>& current() {
    static QPointer<QTranslator> translator;
    return translator;
}
}  // namespace

QString QtTranslations::folder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

bool QtTranslations::install() {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return false;
    if (current()) return true;
    auto* translator = new QTranslator(application);
    if (!translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                          folder())) {
        delete translator;
        logLine(QStringLiteral("Qt's German texts not found in ") + folder());
        return false;
    }
    QCoreApplication::installTranslator(translator);
    current() = translator;
    return true;
}

const QTranslator* QtTranslations::installed() { return current().data(); }

}  // namespace brenvoly
