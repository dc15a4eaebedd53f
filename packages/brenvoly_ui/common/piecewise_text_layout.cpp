#include "brenvoly_ui/common/piecewise_text_layout.h"

#include <QPainter>
#include <QTextLayout>
#include <algorithm>

#include "brenvoly_ui/common/text_elide.h"

namespace brenvoly::ui {

PiecewiseTextLayout::PiecewiseTextLayout(const QString& text, const QFont& font, int width)
    : text_(lineBreakingText(text)),
      font_(font),
      width_(std::max(1, width)),
      clusters_(QTextBoundaryFinder::Grapheme, text_) {}

PiecewiseTextLayout::~PiecewiseTextLayout() = default;

bool PiecewiseTextLayout::layOutUntil(const QDeadlineTimer& until) {
    while (!done_) {
        layOutPiece();
        if (until.hasExpired()) break;
    }
    return done_;
}

qsizetype PiecewiseTextLayout::pieceEnd(qsizetype start, qsizetype units) {
    const qsizetype size = text_.size();
    const qsizetype end = std::min(size, start + units);
    if (end >= size) return size;
    // After the last line feed within reach: no line is cut there.
    const qsizetype feed = text_.lastIndexOf(QChar::LineSeparator, end - 1);
    if (feed >= start) return feed + 1;
    // Elsewhere on a cluster boundary, so that no emoji or letter with its marks is split.
    clusters_.setPosition(end);
    if (clusters_.isAtBoundary()) return end;
    const qsizetype before = clusters_.toPreviousBoundary();
    if (before > start) return before;
    clusters_.setPosition(end);
    const qsizetype after = clusters_.toNextBoundary();
    return after < 0 ? size : after;
}

void PiecewiseTextLayout::layOutPiece() {
    if (done_) return;
    const qsizetype size = text_.size();
    for (qsizetype units = kPieceUnits;; units *= 2) {
        const qsizetype end = pieceEnd(next_, units);
        const qsizetype length = end - next_;
        const bool last = end >= size;
        const bool fed = !last && text_.at(end - 1) == QChar::LineSeparator;

        auto layout = std::make_unique<QTextLayout>(text_.mid(next_, length), font_);
        layout->setCacheEnabled(true);
        layout->setTextOption(lineBreakingOption());
        layout->beginLayout();
        qreal y = height_;
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(width_);
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout->endLayout();

        const int count = layout->lineCount();
        int shown = count;
        qsizetype next = end;
        if (fed) {
            // An empty line after the closing line feed belongs to the next piece.
            if (count > 1 && layout->lineAt(count - 1).textStart() >= length) shown = count - 1;
        } else if (!last) {
            // The last line is cut by the piece's end: it starts the next piece. A piece of a
            // single line (a line of many narrow or joining characters) is laid out again longer.
            if (count < 2) continue;
            shown = count - 1;
            next = next_ + layout->lineAt(shown).textStart();
        }
        const qreal bottom = shown < count ? layout->lineAt(shown).y() : y;
        pieces_.push_back(Piece{std::move(layout), next_, shown, height_, bottom});
        height_ = bottom;
        next_ = next;
        done_ = last;
        return;
    }
}

int PiecewiseTextLayout::lineCount() const {
    int count = 0;
    for (const Piece& piece : pieces_) count += piece.lines;
    return count;
}

QStringList PiecewiseTextLayout::lines() const {
    QStringList lines;
    for (const Piece& piece : pieces_) {
        for (int i = 0; i < piece.lines; ++i) {
            const QTextLine line = piece.layout->lineAt(i);
            lines.append(text_.mid(piece.start + line.textStart(), line.textLength()));
        }
    }
    return lines;
}

void PiecewiseTextLayout::draw(QPainter* painter, const QPointF& at, const QRectF& visible) const {
    const bool all = visible.isEmpty();
    const QRectF shown = visible.translated(-at);
    auto piece = all ? pieces_.begin()
                     : std::partition_point(pieces_.begin(), pieces_.end(), [&](const Piece& p) { return p.bottom < shown.top(); });
    for (; piece != pieces_.end(); ++piece) {
        if (!all && piece->top > shown.bottom()) break;
        for (int i = 0; i < piece->lines; ++i) {
            const QTextLine line = piece->layout->lineAt(i);
            const QRectF r = line.rect();
            if (!all && r.bottom() < shown.top()) continue;
            if (!all && r.top() > shown.bottom()) break;
            line.draw(painter, at);
        }
    }
}

}  // namespace brenvoly::ui
