#pragma once
// Control of the App's one native window: the calls the start-up sequence and the shell make.
// Product code uses QtWindowControl over the host's main window; every call is a task so that a
// platform that answers later can be awaited step by step.
#include <QRectF>
#include <QString>
#include <qcoro/qcorotask.h>

namespace brenvoly {

enum class TitleBarStyle { normal, hidden };

class WindowControl {
public:
    virtual ~WindowControl() = default;

    virtual QCoro::Task<void> ensureInitialized() = 0;
    // Resolves when the native window can be shown.
    virtual QCoro::Task<void> waitUntilReadyToShow() = 0;
    virtual QCoro::Task<void> setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible) = 0;
    virtual QCoro::Task<bool> isFullScreen() = 0;
    virtual QCoro::Task<void> setFullScreen(bool on) = 0;
    virtual QCoro::Task<bool> isMaximized() = 0;
    virtual QCoro::Task<void> unmaximize() = 0;
    virtual QCoro::Task<bool> isMinimized() = 0;
    virtual QCoro::Task<void> restore() = 0;
    // Logical pixels; `devicePixelRatio` lets the platform convert them.
    virtual QCoro::Task<void> setSize(double width, double height, double devicePixelRatio) = 0;
    virtual QCoro::Task<QRectF> bounds() = 0;
    virtual QCoro::Task<void> setPosition(double x, double y, double devicePixelRatio) = 0;
    virtual QCoro::Task<void> setMinimumSize(double width, double height) = 0;
    virtual QCoro::Task<void> setBackgroundColor(int alpha, int red, int green, int blue) = 0;
    virtual QCoro::Task<void> setSkipTaskbar(bool skip) = 0;
    virtual QCoro::Task<void> setTitle(QString title) = 0;
    virtual QCoro::Task<void> show() = 0;
    virtual QCoro::Task<void> hide() = 0;
    virtual QCoro::Task<void> focus() = 0;
    virtual QCoro::Task<bool> isVisible() = 0;
    // Whether the window floats above the others.
    virtual QCoro::Task<bool> isAlwaysOnTop() { co_return false; }
    virtual QCoro::Task<void> setAlwaysOnTop(bool on) {
        (void)on;
        co_return;
    }
    virtual double devicePixelRatio() const = 0;
};

}  // namespace brenvoly
