/*
 * Writes lines at Qt's info level; noquote keeps the text free of added quotes and escapes.
 */
#include "shared/util/log.h"

#include <QDebug>

namespace brenvoly {

void logLine(const QString& line) {
    qInfo().noquote() << line;
}

void logError(const char* action, const std::exception& e) {
    logLine(QStringLiteral("Error ") + QString::fromUtf8(action) + QStringLiteral(": ") + QString::fromUtf8(e.what()));
}

}  // namespace brenvoly
