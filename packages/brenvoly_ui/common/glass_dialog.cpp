/*
 * Builds a column of title, optional content and a row of actions, and paints the rounded,
 * bordered surface behind them. A button made by actionButton finds the overlay around it when
 * clicked and ends it with its own result, so buttons can be made before the dialog they go into.
 * open creates that overlay, shows the dialog in it and hands back the task that yields the
 * result.
 */
#include "brenvoly_ui/common/glass_dialog.h"

#include "brenvoly_ui/common/accessible_roles.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly::ui {

GlassDialog::GlassDialog(const QString& title, QWidget* content, const QList<QWidget*>& actions, QRgb accentColor,
                         Qt::Alignment actionsAlignment, QWidget* parent)
    : QWidget(parent),
      title_(new ui::PlainLabel(title, this)),
      content_(content),
      accent_(accentColor) {
    // A title may name a peer: only its start is shown (see PlainLabel), and named.
    setAccessibleName(title_->text());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 16);
    layout->setSpacing(16);
    applyTextStyle(title_, TextStyle{accentColor, 16, QFont::Bold});
    title_->setWordWrap(true);
    title_->setAccessibleName(title_->text());
    markHeading(title_);
    layout->addWidget(title_);
    if (content_) {
        content_->setParent(this);
        // The default text of the content; children that set their own keep it.
        content_->setFont(AppTheme::dialogContent().font());
        QPalette p = content_->palette();
        p.setColor(QPalette::WindowText, QColor::fromRgba(colors::orange));
        p.setColor(QPalette::Text, QColor::fromRgba(colors::orange));
        content_->setPalette(p);
        layout->addWidget(content_);
    }
    if (!actions.isEmpty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        // The stretch takes the spare width on the side away from the buttons: before them for
        // right, after them for left, and on both sides for centred, which matches both tests.
        if (actionsAlignment & (Qt::AlignRight | Qt::AlignHCenter)) {
            row->addStretch(1);
        }
        for (QWidget* action : actions) {
            row->addWidget(action);
        }
        if (actionsAlignment & (Qt::AlignLeft | Qt::AlignHCenter)) {
            row->addStretch(1);
        }
        layout->addLayout(row);
    }
}

QPushButton* GlassDialog::actionButton(const QString& label, ButtonStyle style, const QVariant& result) {
    auto* button = new QPushButton(label);
    AppTheme::setButtonStyle(button, style);
    button->setMinimumHeight(AppTheme::minTouchTarget());
    QObject::connect(button, &QPushButton::clicked, button, [button, result] {
        // Looked up at the click, since the button has no parent yet when it is made; outside an
        // overlay the click does nothing here.
        if (ModalOverlay* overlay = ModalOverlay::of(button)) {
            overlay->done(result);
        }
    });
    return button;
}

QLabel* GlassDialog::textContent(const QString& text) {
    auto* label = new ui::PlainLabel(text);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    applyTextStyle(label, AppTheme::dialogContent());
    return label;
}

QCoro::Task<QVariant> GlassDialog::open(QWidget* anchor, GlassDialog* dialog, ModalOverlay::Options options) {
    // This is a plain function, not a coroutine, so the overlay opens at the call and not when the
    // task is first awaited.
    auto* overlay = new OverlayDialog(anchor, dialog, options);
    overlay->open();
    return overlay->result();
}

QSize GlassDialog::sizeHint() const {
    // Wide enough to read, at most the dialog width of the theme.
    QSize hint = QWidget::sizeHint();
    hint.setWidth(qBound(360, hint.width(), AppTheme::dialogMaxWidth()));
    // Wrapped text needs more height in a narrower dialog, so the height is taken again for the
    // bounded width.
    if (hasHeightForWidth()) {
        hint.setHeight(heightForWidth(hint.width()));
    }
    return hint;
}

void GlassDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, the 1 px pen covers whole pixels: at width 400 the outline runs from 0.5 to
    // 399.5 and is not cut off at the edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(borderColor(), 1));
    p.setBrush(QColor::fromRgba(colors::surface));
    p.drawRoundedRect(r, AppShape::surfaceRadius(), AppShape::surfaceRadius());
}

}  // namespace brenvoly::ui
