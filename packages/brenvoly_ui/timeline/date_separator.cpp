/*
 * Draws the centred chip that names a day in the timeline. The constructor turns the date into a
 * label once, and paintEvent() passes it to paint(), which gets the row and text as arguments and
 * reads no widget state. Height, size hint and painting share one font and one set of paddings, so
 * they have to change together.
 */
#include "brenvoly_ui/timeline/date_separator.h"

#include <QFontMetrics>
#include <QPainter>

#include "brenvoly_ui/theme/app_theme.h"
#include "shared/util/local_time.h"

namespace brenvoly::ui {

namespace {
constexpr int kOuterV = 8;
constexpr int kPadH = 12;
constexpr int kPadV = 4;

QFont labelFont() { return AppTheme::baseFont(11); }
}  // namespace

DateSeparator::DateSeparator(const QDateTime& day, QWidget* parent) : QWidget(parent), label_(labelFor(day)) {
    setAccessibleName(label_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// A future day gives a negative count and so appears as a numeric date. Late yesterday evening is
// "Gestern" even minutes after midnight. Day 5 of month 3 is padded to "05.03.".
QString DateSeparator::labelFor(const QDateTime& day, const QDateTime& now) {
    // Whole calendar days between the two local dates: a day around a daylight-saving change
    // is 23 or 25 hours long, so dividing a duration by 24 hours would miscount there.
    const QDate date = localtime::toLocal(day).date();
    const QDate today = localtime::toLocal(now).date();
    const qint64 d = date.daysTo(today);
    if (d == 0) {
        return QStringLiteral("Heute");
    }
    if (d == 1) {
        return QStringLiteral("Gestern");
    }
    return QStringLiteral("%1.%2.%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year());
}

int DateSeparator::heightFor() { return QFontMetrics(labelFont()).height() + 2 * kPadV + 2 * kOuterV; }

void DateSeparator::paint(QPainter& p, const QRect& row, const QString& label) {
    // Saved and restored so that a caller's painter keeps its pen, brush and font.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = labelFont();
    const QFontMetrics fm(font);
    const int w = fm.horizontalAdvance(label) + 2 * kPadH;
    const int h = fm.height() + 2 * kPadV;
    // In a row 400 wide, a chip 100 wide starts 150 from the left.
    const QRectF chip(row.x() + (row.width() - w) / 2.0, row.y() + kOuterV, w, h);
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::current().raisedSurface());
    p.drawRoundedRect(chip, AppShape::controlRadius(), AppShape::controlRadius());
    p.setFont(font);
    // Text needs a pen, and the chip was drawn with none.
    p.setPen(QColor::fromRgba(colors::grey));
    p.drawText(chip, Qt::AlignCenter, label);
    p.restore();
}

QSize DateSeparator::sizeHint() const {
    return {QFontMetrics(labelFont()).horizontalAdvance(label_) + 2 * kPadH, heightFor()};
}

void DateSeparator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, rect(), label_);
}

}  // namespace brenvoly::ui
