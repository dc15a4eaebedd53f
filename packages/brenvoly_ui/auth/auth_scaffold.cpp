/*
 * Assembles the screen once in the constructor: a scroll area fills the widget, and its content
 * centres a column of logo, brand word, subtitle, form and signature. The leading element belongs
 * to no layout, so it is parented, raised and placed by hand, and resizeEvent() repeats its sizing
 * and placing. paintEvent() fills the page colour before it draws the grid over it.
 */
#include "brenvoly_ui/auth/auth_scaffold.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "brenvoly_ui/auth/auth_grid_painter.h"
#include "brenvoly_ui/auth/quenz_signature.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly::ui {

namespace {
constexpr int kLogoSize = 120;
constexpr int kColumnPadding = 32;
constexpr int kLeadingMargin = 8;

// The ">_" tile; decoration only, so it has no accessible name.
class BrandLogo : public QWidget {
public:
    explicit BrandLogo(QWidget* parent) : QWidget(parent) { setFixedSize(kLogoSize, kLogoSize); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal inset = 0.75;  // half of the 1.5 px border
        const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        p.setBrush(withOpacity(colors::orange, 0.08));
        p.setPen(QPen(withOpacity(colors::orange, 0.25), 1.5));
        p.drawRoundedRect(r, AppShape::brandRadius(), AppShape::brandRadius());
        p.setFont(AppTheme::baseFont(44, QFont::Bold));
        p.setPen(QColor::fromRgba(colors::orange));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral(">_"));
    }
};
}  // namespace

AuthScaffold::AuthScaffold(const QString& semanticLabel, const QString& subtitle, QWidget* child, QWidget* leading,
                           QWidget* parent)
    : QWidget(parent), child_(child), leading_(leading) {
    setAccessibleName(semanticLabel);
    // The back button joins first, so it comes first in the Tab order, as it does on the screen.
    if (leading_) {
        leading_->setParent(this);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    // Lets the scroll area stretch the content to the size of the view; the stretches around the
    // column need that extra room to centre it.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll_);

    // The scrolled content: at least as tall as the view, the column centred in it.
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    auto* centring = new QHBoxLayout;
    centring->addStretch(1);
    column_ = new QWidget(content);
    column_->setMaximumWidth(kMaxColumnWidth);
    column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The factor of 100 against 1 and 1 gives the column nearly the full width on a narrow screen.
    // Once it reaches its maximum the stretches share the rest: in a view 1000 px wide, 400 for
    // the column and 300 on each side.
    centring->addWidget(column_, 100);
    centring->addStretch(1);
    rows->addStretch(1);
    rows->addLayout(centring);
    rows->addStretch(1);

    auto* col = new QVBoxLayout(column_);
    // The padding counts towards the column's maximum, so the form gets at most 400 - 2 * 32 = 336
    // px.
    col->setContentsMargins(kColumnPadding, kColumnPadding, kColumnPadding, kColumnPadding);
    col->setSpacing(0);
    logo_ = new BrandLogo(column_);
    col->addWidget(logo_, 0, Qt::AlignHCenter);
    col->addSpacing(20);
    auto* brand = new ui::PlainLabel(QStringLiteral("brenvoly"), column_);
    applyTextStyle(brand, TextStyle{colors::orange, 28, QFont::Bold});
    brand->setAlignment(Qt::AlignCenter);
    brand->setAccessibleName(QStringLiteral("brenvoly"));
    brand->setAccessibleDescription(QStringLiteral("Überschrift"));
    col->addWidget(brand);
    col->addSpacing(4);
    auto* sub = new ui::PlainLabel(subtitle, column_);
    applyTextStyle(sub, TextStyle{colors::grey, 14, QFont::Normal});
    sub->setAlignment(Qt::AlignCenter);
    sub->setWordWrap(true);
    col->addWidget(sub);
    col->addSpacing(48);
    // Without a form the gaps around it stay, and the signature follows them.
    if (child_) {
        col->addWidget(child_);
    }
    col->addSpacing(28);
    col->addWidget(new QuenzSignature(column_));
    // The content is handed over after its layout is in place, as QScrollArea requires for it to
    // show; from here the scroll area owns it.
    scroll_->setWidget(content);

    if (leading_) {
        // It was parented before the scroll area and so lies beneath it in the stacking order;
        // without this the scroll area would cover it and take its clicks.
        leading_->raise();
    }
}

void AuthScaffold::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The guarded pointer turns null when the element is deleted elsewhere, so a later resize
    // skips it.
    if (leading_) {
        // No layout sizes this element, so it takes its own size hint here.
        leading_->adjustSize();
        leading_->move(kLeadingMargin, kLeadingMargin);
        leading_->raise();
    }
}

void AuthScaffold::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(colors::page));
    AuthGridPainter::paint(p, size());
}

}  // namespace brenvoly::ui
