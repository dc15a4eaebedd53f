#include "brenvoly_ui/timeline/system_notice.h"

#include <QFontMetrics>
#include <QPainter>
#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QtMath>

#include "brenvoly_ui/theme/app_theme.h"

namespace brenvoly::ui {

namespace {
constexpr int kInsetH = 24;
constexpr int kInsetV = 8;
constexpr int kPadH = 10;
constexpr int kPadV = 6;
constexpr int kIcon = 12;
constexpr int kGap = 6;

QFont textFont() { return AppTheme::baseFont(11); }

// The cluster boundaries of `word` (positions between grapheme clusters), without 0.
QList<int> clusterEnds(const QString& word) {
    QList<int> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    for (int at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        ends.append(at);
    }
    return ends;
}

// Lines of `text` within `width`: wrapped at blanks; a word wider than a line is broken after a
// hyphen of its own when one fits, else between two clusters with "-" added to the first part.
QStringList wrapLines(const QString& text, const QFontMetricsF& fm, qreal width) {
    QStringList lines;
    const QString hyphen = QStringLiteral("-");
    auto fits = [&](const QString& s) { return fm.horizontalAdvance(s) <= width; };
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        for (QString word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (fits(joined)) {
                line = joined;
                continue;
            }
            if (!line.isEmpty()) {
                lines.append(line);
                line.clear();
            }
            // A word that is too long alone: break it, one line at a time. Only a line's worth
            // of the word is measured, so a long word costs no more than its length.
            while (!fits(word.left(static_cast<int>(width) + 2))) {
                const QList<int> ends = clusterEnds(word.left(static_cast<int>(width) + 2));
                int best = -1;
                int bestAfterHyphen = -1;
                for (const int end : ends) {
                    if (end >= word.size()) break;
                    const bool afterHyphen = word.at(end - 1) == QLatin1Char('-');
                    if (!fits(word.left(end) + (afterHyphen ? QString() : hyphen))) break;
                    best = end;
                    if (afterHyphen && end >= 2) bestAfterHyphen = end;
                }
                int cut = bestAfterHyphen > 0 ? bestAfterHyphen : best;
                if (cut <= 0) cut = ends.isEmpty() ? 1 : ends.front();  // not even one cluster fits
                if (cut >= word.size()) break;
                const bool afterHyphen = word.at(cut - 1) == QLatin1Char('-');
                lines.append(word.left(cut) + (afterHyphen ? QString() : hyphen));
                word = word.mid(cut);
            }
            line = word;
        }
        lines.append(line);
    }
    return lines;
}

// The wrapped text's natural width and height within `maxWidth`.
QSize measure(const QString& text, int maxWidth) {
    const QFontMetricsF fm(textFont());
    qreal width = 0;
    const QStringList lines = wrapLines(text, fm, maxWidth);
    for (const QString& line : lines) {
        width = qMax(width, fm.horizontalAdvance(line));
    }
    return {qCeil(width), qCeil(fm.lineSpacing() * lines.size())};
}

// The chip's size for a row width: it shrinks to fit, the text wraps inside it.
QSize chipSize(int rowWidth, const QString& text) {
    const int maxChip = qMax(kIcon + kGap + 2 * kPadH + 8, rowWidth - 2 * kInsetH);
    const int maxText = maxChip - 2 * kPadH - kIcon - kGap;
    const QSize t = measure(text, maxText);
    return {qMin(maxText, t.width()) + kIcon + kGap + 2 * kPadH, qMax(t.height(), kIcon) + 2 * kPadV};
}
}  // namespace

SystemNotice::SystemNotice(const QString& text, const QString& kind, QWidget* parent)
    : QWidget(parent), text_(text), kind_(kind) {
    setAccessibleName(text_);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

SystemNotice::Style SystemNotice::styleFor(const QString& kind) {
    if (kind == QStringLiteral("device_added")) {
        return {colors::orange, AppIcon::Devices, 0.5};
    }
    if (kind == QStringLiteral("knock")) {
        return {colors::grey, AppIcon::Hand, 0.2};
    }
    return {colors::grey, AppIcon::Info, 0.2};
}

QStringList SystemNotice::linesFor(int width, const QString& text) {
    const int maxChip = qMax(kIcon + kGap + 2 * kPadH + 8, width - 2 * kInsetH);
    return wrapLines(text, QFontMetricsF(textFont()), maxChip - 2 * kPadH - kIcon - kGap);
}

int SystemNotice::heightFor(int width, const QString& text) { return chipSize(width, text).height() + 2 * kInsetV; }

void SystemNotice::paint(QPainter& p, const QRect& row, const QString& text, const QString& kind) {
    const Style style = styleFor(kind);
    const QSize size = chipSize(row.width(), text);
    const QRectF chip(row.x() + (row.width() - size.width()) / 2.0, row.y() + kInsetV, size.width(), size.height());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withOpacity(style.color, style.borderOpacity), 0.5));
    QColor fill = AppTheme::current().raisedSurface();
    fill.setAlphaF(0.6);
    p.setBrush(fill);
    p.drawRoundedRect(chip.adjusted(0.25, 0.25, -0.25, -0.25), AppShape::chipRadius(), AppShape::chipRadius());
    const QRectF content = chip.adjusted(kPadH, kPadV, -kPadH, -kPadV);
    const QPixmap icon = AppIcons::pixmap(style.icon, style.color, kIcon, p.device() ? p.device()->devicePixelRatioF() : 1.0);
    p.drawPixmap(QPointF(content.x(), content.center().y() - kIcon / 2.0), icon);
    p.setFont(textFont());
    p.setPen(QColor::fromRgba(style.color));
    const QRectF textArea = content.adjusted(kIcon + kGap, 0, 0, 0);
    const QFontMetricsF fm(textFont());
    const QStringList lines = wrapLines(text, fm, qFloor(textArea.width()));
    qreal y = textArea.center().y() - fm.lineSpacing() * lines.size() / 2.0;
    for (const QString& line : lines) {
        p.drawText(QRectF(textArea.x(), y, textArea.width(), fm.lineSpacing()), Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += fm.lineSpacing();
    }
    p.restore();
}

QSize SystemNotice::sizeHint() const {
    const int w = 480;
    return {chipSize(w, text_).width() + 2 * kInsetH, heightFor(w, text_)};
}

void SystemNotice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, rect(), text_, kind_);
}

}  // namespace brenvoly::ui
