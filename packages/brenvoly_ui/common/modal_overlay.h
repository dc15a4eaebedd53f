#pragma once
// In-window modal overlays. An overlay covers its window, dims it and holds one content widget;
// it closes on a click outside the content or on Escape, and hands its result to whoever awaits
// it. One that is not dismissible waits for an answer: a click outside does nothing, and Escape
// presses its cancel button (a button in the Cancel style), if it has one. Dialogs centre their content (OverlayDialog), bottom
// sheets rise from the lower edge (BottomSheet).
//
//   auto* dialog = new OverlayDialog(someWidget, content);
//   dialog->open();
//   QVariant choice = co_await dialog->result();   // invalid when dismissed
//
// The overlay deletes itself (and its content) after closing; result() stays valid to await
// after that, because the result is kept apart from the widget.
#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QVariant>
#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

#include "brenvoly_ui/common/focus_keeper.h"

class QAbstractButton;

namespace brenvoly::ui {

class ModalOverlay : public QWidget {
    Q_OBJECT
public:
    struct Options {
        bool dismissible = true;  // outside click and Escape close it with an invalid result
                                  // (else Escape presses the cancel button)
    };

    // The overlay lies over the window of `anchor` and takes ownership of `content`.
    ModalOverlay(QWidget* anchor, QWidget* content, Options options);
    ~ModalOverlay() override;

    QWidget* content() const { return content_; }
    bool isDismissible() const { return options_.dismissible; }
    bool isFinished() const { return finished_; }

    // Shows the overlay above everything else in the window and moves the focus into it.
    void open();
    // Closes the overlay with `result` (the first call wins) and deletes it later.
    void done(const QVariant& result);
    // Closes it as an outside click or Escape would, when it is dismissible.
    void dismiss();

    // The result, once the overlay has closed: the value given to done(), or an invalid
    // QVariant when it was dismissed or destroyed without one.
    QCoro::Task<QVariant> result();

    // The overlay that holds `widget` (an action button inside a dialog or sheet), or none.
    static ModalOverlay* of(QWidget* widget);

    // The overlays currently open over `window`, topmost last.
    static QList<ModalOverlay*> openOverlays(QWidget* window);

signals:
    void finished(const QVariant& result);

protected:
    // Where the content lies inside the overlay (the overlay covers the whole window).
    virtual QRect contentGeometry(const QRect& area) const = 0;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void relayout();

private:
    void finish(const QVariant& result);
    // The visible, enabled button in the Cancel style inside the content, or none.
    QAbstractButton* cancelButton() const;
    // Where the focus goes back to: the control that had it when the overlay opened, or, when the
    // screen below was built anew meanwhile, the same control among the new widgets.
    QWidget* focusReturnTarget() const;

    QPointer<QWidget> window_;
    QWidget* content_;
    Options options_;
    QPointer<QWidget> previousFocus_;
    FocusKey previousKey_;
    bool finished_ = false;
    // The result outlives the widget: waiters hold the future, not the overlay.
    QPromise<QVariant> promise_;
    QFuture<QVariant> future_;
};

// A dialog frame: the content centred in the window, at most AppTheme::dialogMaxWidth() wide.
class OverlayDialog : public ModalOverlay {
    Q_OBJECT
public:
    OverlayDialog(QWidget* anchor, QWidget* content, Options options = {});

protected:
    QRect contentGeometry(const QRect& area) const override;
};

// A bottom sheet: the content on a surface with rounded top corners at the lower edge of the
// window, full width up to AppTheme::sheetMaxWidth(). The top corners have the sheets' radius
// (AppShape::sheetRadius()) unless the caller names another.
class BottomSheet : public ModalOverlay {
    Q_OBJECT
public:
    BottomSheet(QWidget* anchor, QWidget* content, Options options = {});
    BottomSheet(QWidget* anchor, QWidget* content, qreal cornerRadius, Options options = {});

    qreal cornerRadius() const { return cornerRadius_; }

protected:
    QRect contentGeometry(const QRect& area) const override;

private:
    qreal cornerRadius_;
};

}  // namespace brenvoly::ui
