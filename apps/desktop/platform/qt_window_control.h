/*
 * Adapts a widget owned elsewhere to the WindowControl interface, with tasks that finish without
 * waiting and a weak pointer that tolerates the widget's destruction.
 */
#pragma once
// Window control over a Qt top-level widget (the host's main window). Qt places windows on whole
// pixels: positions are rounded when they are applied.
#include <QPointer>
#include <QWidget>

#include "desktop/platform/window_control.h"

namespace brenvoly {

class QtWindowControl : public WindowControl {
public:
    // Takes no ownership; the widget may be null or be destroyed first.
    explicit QtWindowControl(QWidget* window) : window_(window) {}

    QCoro::Task<void> ensureInitialized() override;
    QCoro::Task<void> waitUntilReadyToShow() override;
    // Replaces all window flags, so it belongs before the setters that add single ones.
    QCoro::Task<void> setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible) override;
    QCoro::Task<bool> isFullScreen() override;
    QCoro::Task<void> setFullScreen(bool on) override;
    QCoro::Task<bool> isMaximized() override;
    QCoro::Task<void> unmaximize() override;
    QCoro::Task<bool> isMinimized() override;
    QCoro::Task<void> restore() override;
    // The ratio is ignored here and in setPosition(), as Qt already works in logical pixels.
    QCoro::Task<void> setSize(double width, double height, double devicePixelRatio) override;
    QCoro::Task<QRectF> bounds() override;
    QCoro::Task<void> setPosition(double x, double y, double devicePixelRatio) override;
    QCoro::Task<void> setMinimumSize(double width, double height) override;
    QCoro::Task<void> setBackgroundColor(int alpha, int red, int green, int blue) override;
    QCoro::Task<void> setSkipTaskbar(bool skip) override;
    QCoro::Task<void> setTitle(QString title) override;
    QCoro::Task<void> show() override;
    QCoro::Task<void> hide() override;
    QCoro::Task<void> focus() override;
    QCoro::Task<bool> isVisible() override;
    double devicePixelRatio() const override;

    QCoro::Task<bool> isAlwaysOnTop() override;
    QCoro::Task<void> setAlwaysOnTop(bool on) override;
    // Null once the widget is destroyed, so test it on each use.
    QWidget* window() const { return window_; }

private:
    // Shared by setFullScreen(), unmaximize() and restore(), so that each leaves the other states
    // as they are.
    void setState(Qt::WindowState state, bool on);
    // Clears itself when the widget is destroyed, which the methods rely on.
    QPointer<QWidget> window_;
};

}  // namespace brenvoly
