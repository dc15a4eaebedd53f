/*
 * Runs an in-window modal layer from opening to answer. open() notes the focus, fits the layer to
 * the window and moves the focus in; a press on the scrim, Escape or a caller leads to done(),
 * which stores the result, hides the layer, hands the focus back and schedules the deletion. Both
 * done() and the destructor go through finish(), guarded by finished_, so waiters get exactly one
 * result even when the window takes the layer down. Subclasses supply the content's rectangle,
 * which relayout() applies on opening and whenever the window resizes or asks for a layout.
 */
#include "brenvoly_ui/common/modal_overlay.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorofuture.h>

#include "brenvoly_ui/theme/app_theme.h"

namespace brenvoly::ui {

namespace {
// The painted surface of a bottom sheet around the caller's content.
class SheetSurface : public QWidget {
public:
    // Adding `inner` to the layout makes this surface its parent, so the caller's widget is
    // deleted together with the surface.
    SheetSurface(QWidget* inner, qreal radius) : radius_(radius) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 12, 0, 12);
        layout->addWidget(inner);
        setAttribute(Qt::WA_StyledBackground, false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal r = radius_;
        QPainterPath path;
        // A 1 px pen is centred on its path: the half-pixel inset puts the left line at x = 0.5,
        // which fills pixel column 0 instead of blurring over two.
        const QRectF rect = QRectF(this->rect()).adjusted(0.5, 0.5, -0.5, 0);
        // Rounded top corners only: a rounded rect extended below the bottom edge.
        path.addRoundedRect(rect.adjusted(0, 0, 0, r), r, r);
        // Cuts off the extension. With height 300 and radius 20 the path runs down to 320, so the
        // lower corners and the bottom line fall outside the clip.
        p.setClipRect(rect);
        p.fillPath(path, QColor::fromRgba(colors::surface));
        p.setPen(QPen(withOpacity(colors::border, 0.8), 1));
        p.drawPath(path);
    }

private:
    qreal radius_;
};

// Screen readers meet an overlay as a dialog named after its content.
QAccessibleInterface* overlayAccessible(const QString& key, QObject* object) {
    // Qt asks a factory for the object's class and then for its base classes, so this one name
    // also covers dialogs and sheets. Null leaves other classes to the other factories.
    if (key == QLatin1String("brenvoly::ui::ModalOverlay")) {
        if (auto* w = qobject_cast<QWidget*>(object)) {
            return new QAccessibleWidget(w, QAccessible::Dialog);
        }
    }
    return nullptr;
}

// A widget counts as inside itself; a null `w` is inside nothing.
bool isInside(const QWidget* w, const QWidget* ancestor) {
    for (; w; w = w->parentWidget()) {
        if (w == ancestor) {
            return true;
        }
    }
    return false;
}
}  // namespace

// The parent is the anchor's top-level window, not the anchor, so the layer can cover all of it.
// Null content is replaced by an empty widget, which lets the other methods use content_
// unchecked. future_ is taken from promise_ and so must stay declared after it.
ModalOverlay::ModalOverlay(QWidget* anchor, QWidget* content, Options options)
    : QWidget(anchor ? anchor->window() : nullptr), window_(anchor ? anchor->window() : nullptr),
      content_(content ? content : new QWidget), options_(options), future_(promise_.future()) {
    promise_.start();
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(overlayAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // Mouse events the overlay does not handle itself, such as releases, would otherwise travel on
    // to the window it covers.
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(content_->accessibleName());
    // Changing the parent also hides the content, hence the explicit show() in open().
    content_->setParent(this);
    if (window_) {
        window_->installEventFilter(this);
    }
    hide();
}

ModalOverlay::~ModalOverlay() {
    // After done() the answer is delivered and the focus returned, so nothing is left to do here.
    if (!finished_) {
        finish(QVariant());
        // Taken down without an answer (its window or owner goes): the focus still goes back.
        if (isVisible() && previousFocus_ && !isInside(previousFocus_, this) && previousFocus_->isVisible()) {
            previousFocus_->setFocus(Qt::PopupFocusReason);
        }
    }
}

void ModalOverlay::open() {
    // Both are read before the focus moves. The pointer finds the same widget again; the key finds
    // its counterpart if that widget is gone or hidden by the time the overlay closes.
    previousFocus_ = QApplication::focusWidget();
    previousKey_ = focusKeyIn(window_);
    relayout();
    show();
    raise();
    content_->show();
    // The first focusable widget of the content, else the overlay itself (Escape reaches it).
    QWidget* first = nullptr;
    for (QWidget* w : content_->findChildren<QWidget*>()) {
        // The mask accepts StrongFocus (11 & 1) but not ClickFocus (2 & 1 = 0). Visibility is
        // judged relative to the overlay, whatever the state of the window around it.
        if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            first = w;
            break;
        }
    }
    (first ? first : static_cast<QWidget*>(this))->setFocus(Qt::PopupFocusReason);
}

void ModalOverlay::done(const QVariant& result) {
    if (finished_) {
        return;
    }
    // Sets finished_ before the signal goes out, so a slot that calls done() again returns at the
    // check above.
    finish(result);
    hide();
    // Looked up after the signal, so that a screen rebuilt by a slot is already taken into
    // account.
    QWidget* target = focusReturnTarget();
    if (target && !isInside(target, this)) {
        target->setFocus(Qt::PopupFocusReason);
    }
    // Deferred because this often runs inside an event handler of the overlay or a click of one of
    // its buttons, which must outlive the call.
    deleteLater();
}

// Prefers the original widget while it is visible, then its usable twin. The last resort is the
// original though hidden, or null once it has been deleted.
QWidget* ModalOverlay::focusReturnTarget() const {
    if (previousFocus_ && previousFocus_->isVisible()) return previousFocus_;
    QWidget* twin = widgetForKey(window_, previousKey_);
    if (twin && twin->isVisible() && twin->isEnabled() && !isInside(twin, this)) return twin;
    return previousFocus_;
}

void ModalOverlay::dismiss() {
    if (options_.dismissible) {
        done(QVariant());
    }
}

// The result must be added before the promise finishes, as a finished one takes no more. The
// signal comes last, so slots find isFinished() true and the future complete. Callers check
// finished_ first.
void ModalOverlay::finish(const QVariant& result) {
    finished_ = true;
    promise_.addResult(result);
    promise_.finish();
    emit finished(result);
}

namespace {
// A free function with the future by value: the copy lives in the coroutine's frame, so a
// suspended waiter never touches the overlay, which may be deleted by then.
QCoro::Task<QVariant> awaitResult(QFuture<QVariant> future) {
    co_await future;
    // A future can end without a result, for instance when cancelled, and result() needs one to
    // exist.
    co_return future.resultCount() > 0 ? future.result() : QVariant();
}
}  // namespace

QCoro::Task<QVariant> ModalOverlay::result() { return awaitResult(future_); }

// Starts at `widget` itself and returns the innermost overlay around it.
ModalOverlay* ModalOverlay::of(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* overlay = qobject_cast<ModalOverlay*>(w)) {
            return overlay;
        }
    }
    return nullptr;
}

QList<ModalOverlay*> ModalOverlay::openOverlays(QWidget* window) {
    QList<ModalOverlay*> result;
    if (!window) {
        return result;
    }
    // children() is in stacking order: raise() moves a child to the end.
    for (QObject* child : window->children()) {
        auto* overlay = qobject_cast<ModalOverlay*>(child);
        // A finished overlay stays a child until its deferred deletion, so it is left out
        // explicitly.
        if (overlay && overlay->isVisible() && !overlay->isFinished()) {
            result << overlay;
        }
    }
    return result;
}

void ModalOverlay::relayout() {
    if (!window_) {
        return;
    }
    // contentGeometry() is pure virtual here and cannot be called while the base is being
    // constructed; the first layout therefore happens in open().
    setGeometry(window_->rect());
    content_->setGeometry(contentGeometry(rect()));
}

void ModalOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), withOpacity(colors::scrim, AppTheme::scrimOpacity()));
}

void ModalOverlay::mousePressEvent(QMouseEvent* event) {
    // Presses on the content's children never reach here; a press on the scrim does.
    if (!content_->geometry().contains(event->position().toPoint())) {
        dismiss();
    }
    // Accepted in either case: a press on a bare part of the content ends here without closing
    // anything.
    event->accept();
}

void ModalOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (options_.dismissible) {
            dismiss();
        } else if (QAbstractButton* cancel = cancelButton()) {
            // A dialog that waits for an answer takes Escape as its cancel button.
            cancel->click();
        }
        // Escape is used up even when there is no cancel button to press.
        return;
    }
    // Enter presses the focused button, as Space does: outside a QDialog a push button leaves
    // Enter to its parent, and a painted button ignores it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        // Checkable buttons are left out, so Enter does not toggle them.
        if (button && !button->isCheckable() && button->isEnabled() && isInside(button, this)) {
            event->accept();
            button->click();
            return;
        }
    }
    // Keys stop here: nothing behind a modal overlay reacts to them.
    event->accept();
}

QAbstractButton* ModalOverlay::cancelButton() const {
    for (QAbstractButton* b : content_->findChildren<QAbstractButton*>()) {
        if (AppTheme::hasButtonStyle(b, ButtonStyle::Cancel) && b->isVisibleTo(this) && b->isEnabled()) {
            return b;
        }
    }
    return nullptr;
}

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        relayout();
    }
    // The window still handles the event itself; the filter only looks on.
    return QWidget::eventFilter(watched, event);
}

bool ModalOverlay::focusNextPrevChild(bool next) {
    // Tab cycles inside the overlay only.
    QList<QWidget*> chain;
    for (QWidget* w : content_->findChildren<QWidget*>()) {
        if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            chain << w;
        }
    }
    if (chain.isEmpty()) {
        setFocus(Qt::TabFocusReason);
        return true;
    }
    qsizetype i = chain.indexOf(QApplication::focusWidget());
    // Adding size - 1 steps back without going negative. With three widgets, back from 0 gives (0
    // + 2) % 3 = 2 and forward from 2 gives 0. Focus outside the chain starts at 0 in both
    // directions.
    i = i < 0 ? 0 : (i + (next ? 1 : chain.size() - 1)) % chain.size();
    chain[i]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

OverlayDialog::OverlayDialog(QWidget* anchor, QWidget* content, Options options)
    : ModalOverlay(anchor, content, options) {}

// Centres the content in the window less its margins. With a margin of 20, content of 300 × 200 in
// an 800 × 600 window has 760 × 560 available and lands at (250, 200).
QRect OverlayDialog::contentGeometry(const QRect& area) const {
    const int margin = AppTheme::overlayMargin();
    const QRect avail = area.adjusted(margin, margin, -margin, -margin);
    QWidget* c = content();
    const QSize hint = c->sizeHint().expandedTo(c->minimumSizeHint());
    // The width the content can take (a fixed width included): its height is asked for that one.
    const int w = qMin(qMin(qBound(c->minimumWidth(), hint.width(), c->maximumWidth()), AppTheme::dialogMaxWidth()),
                       avail.width());
    // Wrapped text grows taller as it gets narrower, so the height is asked for only after the
    // width is settled.
    int h = c->hasHeightForWidth() ? c->heightForWidth(w) : hint.height();
    // The available height is applied last and wins over the content's minimum.
    h = qMin(qMax(h, c->minimumHeight()), avail.height());
    return QRect(avail.x() + (avail.width() - w) / 2, avail.y() + (avail.height() - h) / 2, w, h);
}

BottomSheet::BottomSheet(QWidget* anchor, QWidget* content, Options options)
    : BottomSheet(anchor, content, AppShape::sheetRadius(), options) {}

// The surface becomes the overlay's content, so content() returns the surface, with the caller's
// widget inside it.
BottomSheet::BottomSheet(QWidget* anchor, QWidget* content, qreal cornerRadius, Options options)
    : ModalOverlay(anchor, new SheetSurface(content, cornerRadius), options), cornerRadius_(cornerRadius) {}

QRect BottomSheet::contentGeometry(const QRect& area) const {
    QWidget* c = content();
    const int w = qMin(area.width(), AppTheme::sheetMaxWidth());
    int h = c->hasHeightForWidth() ? c->heightForWidth(w) : c->sizeHint().height();
    // Keeps three margins of scrim above a tall sheet: with a margin of 20 in an 800 px window it
    // ends at 740.
    h = qMin(h, area.height() - AppTheme::overlayMargin() * 3);
    // QRect::bottom() is the last row inside, hence the + 1: for rows 0 to 799 and a height of 300
    // the sheet starts at 500.
    return QRect(area.x() + (area.width() - w) / 2, area.bottom() + 1 - h, w, h);
}

}  // namespace brenvoly::ui
