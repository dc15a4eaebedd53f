/*
 * Paints a rounded surface with a border and, with blur on, a blurred picture of the parent
 * beneath it. Showing, moving and resizing schedule a deferred refreshBackdrop, which renders the
 * parent into an image, blurs it with gaussianish and asks for a repaint; paintEvent then draws
 * that image under the translucent surface. grabbingBackdrop_ keeps the panel's own painting out
 * of the picture, and backdropScheduled_ merges requests that come before the timer runs.
 */
#include "brenvoly_ui/common/glass_panel.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "brenvoly_ui/theme/app_theme.h"

namespace brenvoly::ui {

namespace {
// Three box blurs approximate a Gaussian; done on a quarter-size copy, which is smooth enough
// for a backdrop and cheap.
void boxBlurRows(QImage& img, int radius) {
    if (radius < 1) {
        return;
    }
    const int w = img.width();
    QList<QRgb> line(w);
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            int r = 0, g = 0, b = 0, a = 0, n = 0;
            // The window is cut at the ends of the row and n counts what is left, so edges do not
            // darken: at x = 0 with radius 3 it averages 4 pixels, not 7.
            for (int k = qMax(0, x - radius); k <= qMin(w - 1, x + radius); ++k) {
                r += qRed(row[k]);
                g += qGreen(row[k]);
                b += qBlue(row[k]);
                a += qAlpha(row[k]);
                ++n;
            }
            line[x] = qRgba(r / n, g / n, b / n, a / n);
        }
        // Written back only when the row is done, as the averages need the unblurred neighbours.
        std::copy(line.begin(), line.end(), row);
    }
}

QImage gaussianish(const QImage& source, qreal sigma) {
    const int factor = 4;
    QImage small = source.scaled(qMax(1, source.width() / factor), qMax(1, source.height() / factor),
                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // In pixels of the small copy: sigma 12 gives radius 3, a box 7 wide.
    const int radius = qMax(1, qRound(sigma / factor));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurRows(small, radius);
        QTransform t;
        // Turned a quarter so that the columns lie as rows and the same routine blurs them; the
        // turn is undone below.
        small = small.transformed(t.rotate(90));
        boxBlurRows(small, radius);
        small = small.transformed(QTransform().rotate(-90));
    }
    return small.scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}
}  // namespace

GlassPanel::GlassPanel(QWidget* child, Options options, QWidget* parent)
    : QWidget(parent), child_(child), options_(options) {
    auto* layout = new QVBoxLayout(this);
    const QMargins m = options_.innerSpacing.value_or(QMargins());
    layout->setContentsMargins(m);
    if (child_) {
        layout->addWidget(child_);
    }
    if (options_.glowColor) {
        auto* glow = new QGraphicsDropShadowEffect(this);
        QColor c = *options_.glowColor;
        c.setAlphaF(0.22f);
        glow->setColor(c);
        glow->setBlurRadius(24);
        glow->setOffset(0, 0);
        setGraphicsEffect(glow);
    }
}

std::optional<QColor> GlassPanel::effectiveBorderColor() const {
    if (!options_.borderColor) {
        return withOpacity(colors::border, 0.8);
    }
    if (options_.borderColor->alpha() == 0) {
        return std::nullopt;
    }
    return options_.borderColor;
}

QColor GlassPanel::surfaceColor() const {
    return options_.blur ? withOpacity(colors::surface, options_.opacity) : QColor::fromRgba(colors::surface);
}

void GlassPanel::scheduleBackdrop() {
    if (!options_.blur || backdropScheduled_) {
        return;
    }
    backdropScheduled_ = true;
    // Never from inside a paint: rendering the parent there would paint recursively.
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so a move or resize during the refresh can schedule another.
        backdropScheduled_ = false;
        refreshBackdrop();
    });
}

void GlassPanel::refreshBackdrop() {
    QWidget* back = parentWidget();
    if (!options_.blur || !back || size().isEmpty() || !isVisible()) {
        return;
    }
    // What lies behind the panel (the parent and its other children), without the panel.
    QImage img(size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, which would show wherever the parent paints nothing.
    img.fill(Qt::transparent);
    // render also reaches this panel as a child of the parent; the flag makes its paintEvent
    // return at once.
    grabbingBackdrop_ = true;
    back->render(&img, QPoint(), QRegion(geometry()), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    grabbingBackdrop_ = false;
    backdrop_ = gaussianish(img, options_.blurSigma);
    update();
}

void GlassPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    scheduleBackdrop();
}

void GlassPanel::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    scheduleBackdrop();
}

void GlassPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scheduleBackdrop();
}

void GlassPanel::paintEvent(QPaintEvent*) {
    if (grabbingBackdrop_) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = AppShape::rounded(r, options_.borderRadius);
    // After a resize the old picture no longer fits and is left out until the new one is ready;
    // meanwhile the translucent surface is drawn without it.
    if (options_.blur && backdrop_.size() == size()) {
        p.save();
        p.setClipPath(shape);
        p.drawImage(0, 0, backdrop_);
        p.restore();
    }
    p.fillPath(shape, surfaceColor());
    if (const auto border = effectiveBorderColor()) {
        p.setPen(QPen(*border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    }
}

}  // namespace brenvoly::ui
