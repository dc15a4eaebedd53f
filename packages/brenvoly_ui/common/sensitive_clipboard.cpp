/*
 * Writes a text to the clipboard, reads it back to see whether it was taken, and lets a
 * single-shot timer clear it later. The timer and the text last copied are one state shared by all
 * callers, so a further copy replaces the text to clear and restarts the wait.
 */
#include "brenvoly_ui/common/sensitive_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

namespace brenvoly::ui {

namespace {
struct Pending {
    QPointer<QTimer> timer;
    QString text;
};
Pending& pending() {
    static Pending p;
    return p;
}
}  // namespace

bool SensitiveClipboard::copy(const QString& text, std::chrono::milliseconds clearAfter) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        return false;
    }
    clipboard->setText(text);
    if (clipboard->text() != text) {
        return false;
    }
    Pending& p = pending();
    if (!p.timer) {
        // Owned by the application, so it outlives every screen.
        p.timer = new QTimer(qApp);
        p.timer->setSingleShot(true);
        QObject::connect(p.timer, &QTimer::timeout, p.timer, [] {
            Pending& state = pending();
            QClipboard* cb = QGuiApplication::clipboard();
            // Compared first so that something else copied in the meantime is left alone.
            if (cb && !state.text.isEmpty() && cb->text() == state.text) {
                cb->clear();
            }
            state.text.clear();
        });
    }
    p.text = text;
    p.timer->start(clearAfter);
    return true;
}

bool SensitiveClipboard::clearPending() { return pending().timer && pending().timer->isActive(); }

}  // namespace brenvoly::ui
