/*
 * Shows a message at the bottom of the anchor's window until its time is up, it is dismissed or
 * another one replaces it. A bar is a child of that window, and current() finds it among the
 * window's children, so no separate record of bars is kept. Measuring and painting both take their
 * lines from layoutLines(), and an event filter on the window places the bar again when the window
 * is resized.
 */
#include "brenvoly_ui/common/snackbar.h"

#include <QAccessible>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "shared/util/bounded_text.h"

namespace brenvoly::ui {

namespace {
constexpr int kPadH = 16;
constexpr int kPadV = 14;

QFont snackFont() { return AppTheme::bodyMedium().font(); }

// Where the second column of a line starts: after its first run of two or more blanks that
// follows some text; -1 when there is none.
int secondColumn(const QString& line) {
    const int run = static_cast<int>(line.indexOf(QStringLiteral("  ")));
    // A run at 0 is only indentation: there is no first column before it.
    if (run <= 0) {
        return -1;
    }
    int at = run;
    while (at < line.size() && line.at(at) == QLatin1Char(' ')) {
        ++at;
    }
    // In "ab   cd" the run begins at 2 and the result is 5; "ab  " has nothing after its blanks
    // and gives -1.
    return at < line.size() ? at : -1;
}

// `text` broken into lines of at most `width` at blanks (inside a word only when the word alone
// is wider).
QStringList wrapWords(const QString& text, qreal width) {
    QStringList out;
    QTextLayout layout(text, snackFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text the line takes, so it must be set before the next line
        // is created, which begins where this one ends.
        line.setLineWidth(std::max<qreal>(1, width));
        out << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    if (out.isEmpty()) {
        out << QString();
    }
    return out;
}
}  // namespace

QList<Snackbar::Line> Snackbar::layoutLines(int width) const {
    const QFontMetricsF fm(snackFont());
    QList<Line> lines;
    for (const QString& paragraph : text_.split(QLatin1Char('\n'))) {
        // An empty paragraph measures 0 and passes here, so blank lines in the message are kept.
        if (fm.horizontalAdvance(paragraph) <= width) {
            lines.append({0, paragraph});
            continue;
        }
        const int column = secondColumn(paragraph);
        const qreal indent = column > 0 ? fm.horizontalAdvance(paragraph.left(column)) : 0;
        // The second column needs enough room of its own. At a width of 300, an indent of 100 is
        // below 180 and leaves 200 to wrap in; an indent of 200 would leave only 100, so the
        // paragraph wraps as a whole instead.
        if (column > 0 && indent < width * 0.6) {
            // The first column stays; the second wraps within its own column.
            const QStringList rest = wrapWords(paragraph.mid(column), width - indent);
            for (int i = 0; i < rest.size(); ++i) {
                // The first line carries the first column and starts at 0; the following ones are
                // moved right to where the second column begins.
                lines.append({i == 0 ? 0 : indent, i == 0 ? paragraph.left(column) + rest[i] : rest[i]});
            }
        } else {
            for (const QString& l : wrapWords(paragraph, width)) {
                lines.append({0, l});
            }
        }
    }
    return lines;
}

void Snackbar::dismiss(QWidget* anchor) {
    if (Snackbar* bar = current(anchor)) {
        // deleteLater() leaves the bar among the window's children until control returns to the
        // event loop. The mark makes current() skip it until then, and it is set before the signal
        // so that a slot asking for the current bar does not get this one.
        bar->setProperty("brenvolyGone", true);
        bar->hide();
        emit bar->dismissed();
        bar->deleteLater();
    }
}

Snackbar* Snackbar::current(QWidget* anchor) {
    if (!anchor) {
        return nullptr;
    }
    for (QObject* child : anchor->window()->children()) {
        if (auto* bar = qobject_cast<Snackbar*>(child); bar && !bar->property("brenvolyGone").toBool()) {
            return bar;
        }
    }
    return nullptr;
}

Snackbar* Snackbar::show(QWidget* anchor, const QString& text, std::chrono::milliseconds duration, QRgb textColor,
                         const QWidget* keepClear) {
    if (!anchor) {
        return nullptr;
    }
    if (Snackbar* old = current(anchor)) {
        old->setProperty("brenvolyGone", true);
        old->hide();
        emit old->dismissed();
        old->deleteLater();
    }
    // The window owns the bar, which also deletes itself when its time is up, so a caller must not
    // count on the returned pointer staying valid.
    auto* bar = new Snackbar(anchor->window(), text, duration, textColor);
    bar->keepClear_ = keepClear;
    bar->place();
    // Qualified because the static show() of this class hides the inherited one.
    bar->QWidget::show();
    bar->raise();
    // Lets assistive technology announce the bar, whose accessible name is its text.
    QAccessibleEvent alert(bar, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    return bar;
}

Snackbar::Snackbar(QWidget* window, const QString& text, std::chrono::milliseconds duration, QRgb textColor)
    : QWidget(window), text_(boundedText(text, kShownTextMaxUnits)), duration_(duration), textColor_(textColor) {
    setAccessibleName(text_);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A child gets no event of its own when its window is resized, so the bar watches the window.
    window->installEventFilter(this);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        setProperty("brenvolyGone", true);
        hide();
        emit dismissed();
        deleteLater();
    });
    timer_.start(duration_);
}

QSize Snackbar::sizeHint() const {
    const QFontMetrics fm(snackFont());
    const int maxW = parentWidget() ? qMin(AppTheme::dialogMaxWidth(), parentWidget()->width() - 2 * AppTheme::overlayMargin())
                                    : AppTheme::dialogMaxWidth();
    const int textW = qMax(40, maxW - 2 * kPadH);
    const QFontMetricsF fmf(snackFont());
    qreal w = 0;
    const QList<Line> lines = layoutLines(textW);
    for (const Line& l : lines) {
        w = std::max(w, l.x + fmf.horizontalAdvance(l.text));
    }
    const int h = static_cast<int>(std::ceil(fm.lineSpacing() * lines.size()));
    // Rounding up and the 2 spare pixels keep the widest line within the painted area: 100.3
    // becomes 101 + 32 + 2 = 135, of which 103 remain between the paddings.
    return {qMin(maxW, static_cast<int>(std::ceil(w)) + 2 * kPadH + 2), h + 2 * kPadV};
}

void Snackbar::place() {
    QWidget* w = parentWidget();
    const QSize s = sizeHint();
    int bottom = w->height();
    // mapTo() needs an ancestor, and a hidden widget takes up no room, so in either case the bar
    // goes to the window's bottom edge.
    if (keepClear_ && keepClear_->isVisible() && w->isAncestorOf(keepClear_)) {
        // Above the widget to keep clear (where it lies in the window).
        bottom = std::min(bottom, keepClear_->mapTo(w, QPoint(0, 0)).y());
    }
    // Centred, and never above the window's top. With the widget to keep clear at 540, a bar 48
    // high begins at 492 less the margin.
    setGeometry((w->width() - s.width()) / 2, std::max(0, bottom - s.height() - AppTheme::overlayMargin()), s.width(),
                s.height());
}

bool Snackbar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    }
    // The event is passed on, so the window still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

QRect Snackbar::textRect() const { return rect().adjusted(kPadH, kPadV, -kPadH, -kPadV); }

void Snackbar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, the one pixel wide border falls on whole pixels.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor::fromRgba(colors::border), 1));
    p.setBrush(QColor::fromRgba(colors::surface));
    p.drawRoundedRect(r, AppShape::surfaceRadius(), AppShape::surfaceRadius());
    p.setFont(snackFont());
    p.setPen(QColor::fromRgba(textColor_));
    const QRect area = textRect();
    const QFontMetrics fm(snackFont());
    const QList<Line> lines = layoutLines(area.width());
    // QRect::center() rounds down, hence the 1. For an area from 14 with a height of 40 the centre
    // is 33, and two lines of 20 begin at 34 - 20 = 14.
    qreal y = area.center().y() + 1 - fm.lineSpacing() * lines.size() / 2.0;
    for (const Line& l : lines) {
        p.drawText(QRectF(area.x() + l.x, y, area.width() - l.x, fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, l.text);
        y += fm.lineSpacing();
    }
}

}  // namespace brenvoly::ui
