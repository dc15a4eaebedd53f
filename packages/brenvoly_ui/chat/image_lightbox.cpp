/*
 * Shows one picture on a black ground, zoomed by the wheel and moved by dragging. The loader holds
 * the picture and its state; its finished signal refreshes the accessible description and
 * repaints, and paintEvent then draws the picture, an arc or the failure text. The wheel and mouse
 * handlers only change the shared zoom and pan, which the next paint reads. The close button and
 * Escape merely call onClose_, so hiding or deleting the view is up to the owner. Focus is taken
 * on show and handed back on hide or destruction.
 */
#include "brenvoly_ui/chat/image_lightbox.h"

#include "brenvoly_ui/chat/chat_icon_button.h"
#include "brenvoly_ui/chat/chat_icons.h"
#include "brenvoly_ui/chat/media_loader.h"
#include "brenvoly_ui/theme/app_theme.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>

namespace brenvoly {

using namespace ui;

// The loader may be null; the view then shows the failure text.
ImageLightbox::ImageLightbox(QString imageUrl, MediaLoader* loader, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), url_(std::move(imageUrl)), loader_(loader), onClose_(std::move(onClose)) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Bild"));
    close_ = new ChatIconButton(ChatIcon::Close, QColor::fromRgba(colors::orange), 22, QStringLiteral("Schließen (Esc)"),
                                this);
    close_->setSurface(withOpacity(colors::deepFill, 0.7), AppShape::controlRadius());
    connect(close_, &QAbstractButton::clicked, this, [this] {
        if (onClose_) {
            onClose_();
        }
    });
    if (loader_) {
        // The signal's arguments are ignored: whichever load finished, the state of this address
        // is simply read again.
        connect(loader_, &MediaLoader::finished, this, [this] {
            describeState();
            update();
        });
    }
    // Called once here too, so that a failure already known, such as an empty address, is
    // described without waiting for a signal.
    describeState();
}

namespace {
const QString kFailedText = QStringLiteral("Bild konnte nicht geladen werden");
}

// Uses the same conditions as paintEvent, so keep the two in step. Loading and loaded both clear
// the description.
void ImageLightbox::describeState() {
    const bool failed = !loader_ || url_.isEmpty() || loader_->state(url_) == MediaLoader::State::failed;
    setAccessibleDescription(failed ? kFailedText : QString());
}

void ImageLightbox::resizeEvent(QResizeEvent*) {
    const QSize s = close_->sizeHint();
    close_->setGeometry(width() - 12 - s.width(), 12, s.width(), s.height());
}

ImageLightbox::~ImageLightbox() {
    // Hiding done later by QWidget's own destructor no longer reaches this class's hideEvent, so a
    // view deleted while visible hands the focus back here.
    if (isVisible()) {
        focusReturn_.restore(this);
    }
}

void ImageLightbox::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Must come before setFocus, or the view would already hold the focus it is meant to hand
    // back.
    focusReturn_.remember(this);
    setFocus(Qt::OtherFocusReason);
    // Asks again once control is back in the event loop, in case something else took the focus
    // while the view was being shown. With this as context, the call is dropped if the view is
    // deleted first.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

// The frame in paintEvent depends on hasFocus(), so gaining and losing focus both repaint.
void ImageLightbox::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void ImageLightbox::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void ImageLightbox::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    focusReturn_.restore(this);
}

void ImageLightbox::keyPressEvent(QKeyEvent* event) {
    // A held Escape closes once; its repeats are ignored and go on to the parent.
    if (event->key() == Qt::Key_Escape && !event->isAutoRepeat()) {
        event->accept();
        if (onClose_) {
            onClose_();
        }
        return;
    }
    event->ignore();
}

void ImageLightbox::wheelEvent(QWheelEvent* event) {
    // The factors are inverses: one step in and one step out, 1.25 times 0.8, returns to the same
    // zoom unless a limit cut in between.
    const double factor = event->angleDelta().y() > 0 ? 1.25 : 0.8;
    zoom_ = std::clamp(zoom_ * factor, minZoom, maxZoom);
    // The exact comparison works because clamp returns minZoom itself at the lower limit. Dragging
    // is off at that zoom, so a leftover offset could not be moved back by hand.
    if (zoom_ == minZoom) {
        pan_ = {};
    }
    update();
}

void ImageLightbox::mousePressEvent(QMouseEvent* event) {
    dragStart_ = event->position();
    panStart_ = pan_;
}

void ImageLightbox::mouseMoveEvent(QMouseEvent* event) {
    if ((event->buttons() & Qt::LeftButton) && zoom_ > minZoom) {
        // Measured from the press rather than added up per move, so returning the pointer to its
        // start also restores the old pan.
        pan_ = panStart_ + (event->position() - dragStart_);
        // The picture never leaves the view entirely.
        pan_.setX(std::clamp(pan_.x(), -width() * zoom_ / 2, width() * zoom_ / 2));
        pan_.setY(std::clamp(pan_.y(), -height() * zoom_ / 2, height() * zoom_ / 2));
        update();
    }
}

void ImageLightbox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), QColor::fromRgba(colors::black));
    const auto state = (loader_ && !url_.isEmpty()) ? loader_->state(url_) : MediaLoader::State::failed;
    const QPointF c = QRectF(rect()).center();
    if (state == MediaLoader::State::loaded) {
        const QPixmap pm = loader_->pixmap(url_);
        // Fitted to the view first, then zoomed: 1600x900 in an 800x600 view becomes 800x450, and
        // 1600x900 again at zoom 2.
        QSizeF s = QSizeF(pm.size()).scaled(size(), Qt::KeepAspectRatio) * zoom_;
        // The pan is added after zooming, so it counts in view pixels and the picture follows the
        // pointer one to one.
        p.drawPixmap(QRectF(c.x() - s.width() / 2 + pan_.x(), c.y() - s.height() / 2 + pan_.y(), s.width(), s.height()),
                     pm, QRectF(pm.rect()));
    } else if (state == MediaLoader::State::loading) {
        p.setPen(QPen(QColor::fromRgba(colors::orange), 3, Qt::SolidLine, Qt::RoundCap));
        // Angles count in sixteenths of a degree, counter-clockwise from three o'clock: the arc
        // starts at the top and runs 270 degrees clockwise, leaving the upper left quarter open.
        p.drawArc(QRectF(c.x() - 18, c.y() - 18, 36, 36), 90 * 16, -270 * 16);
    } else {
        paintChatIcon(p, ChatIcon::BrokenImage, QRectF(c.x() - 32, c.y() - 32 - 14, 64, 64), QColor::fromRgba(colors::red));
        p.setFont(AppTheme::baseFont(12));
        p.setPen(QColor::fromRgba(colors::red));
        p.drawText(QRectF(0, c.y() + 18 + 12 - 14, width(), 20), Qt::AlignHCenter | Qt::AlignTop, kFailedText);
    }
    // The viewer holds the keyboard (Escape, the arrows of zoom and pan): its frame shows that
    // once the keyboard moves the focus.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        // Drawn last, over the picture, and inset by 1 px from the widget's edge.
        paintFocusMark(p, QRectF(rect()).adjusted(1, 1, -1, -1), 4);
    }
}

}  // namespace brenvoly
