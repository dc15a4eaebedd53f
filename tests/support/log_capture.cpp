/*
 * Swaps in a Qt message handler that appends messages to one process-wide list while a capture
 * lives, and prints each one to stderr as well. Captures share that list: creating one empties it
 * for those already alive, and nested ones must end in reverse order so that each puts back the
 * handler it found.
 */
#include "support/log_capture.h"

#include <QMutex>
#include <cstdio>

namespace brenvoly::testing {

namespace {
QMutex g_mutex;
QStringList g_lines;
int g_active = 0;

void handler(QtMsgType, const QMessageLogContext&, const QString& msg) {
    {
        QMutexLocker lock(&g_mutex);
        if (g_active > 0) {
            g_lines.append(msg);
        }
    }
    std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
}
}  // namespace

LogCapture::LogCapture() {
    QMutexLocker lock(&g_mutex);
    ++g_active;
    g_lines.clear();
    previous_ = qInstallMessageHandler(handler);
}

LogCapture::~LogCapture() {
    QMutexLocker lock(&g_mutex);
    --g_active;
    qInstallMessageHandler(previous_);
}

QStringList LogCapture::lines() const {
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

bool LogCapture::contains(const QString& line) const {
    // lines() returns a copy made under the lock, so the search itself runs unlocked.
    return lines().contains(line);
}

bool LogCapture::anyContains(const QString& fragment) const {
    for (const QString& l : lines()) {
        if (l.contains(fragment)) {
            return true;
        }
    }
    return false;
}

void LogCapture::clear() {
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
}

}  // namespace brenvoly::testing
