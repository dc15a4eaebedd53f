#include "shared/util/log.h"

#include <QDebug>

namespace brenvoly {

void logLine(const QString& line) {
    qInfo().noquote() << line;
}

}  // namespace brenvoly
