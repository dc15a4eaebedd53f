#pragma once
// A text from outside laid out in lines of a width, a piece of it at a time, so that laying out a
// long text can stop between two pieces and go on later while the window answers in between: a
// bubble of a thousand colour emoji costs a tenth of a second and more to lay out whole.
//
// The lines break as lineBreakingText and lineBreakingOption say. A piece ends after a line feed
// where the text has one near enough; elsewhere it ends on a grapheme cluster boundary and the
// last line it holds, cut short by the piece's end, is laid out again at the start of the next
// piece, so every line is broken where the width (or a line feed) breaks it, as if the text were
// laid out whole.
//
// Each piece reads as it does within the whole text. It is laid out in the whole text's paragraph
// direction, behind a head that is not shown: the direction spans still open where it begins
// (embeddings, overrides and isolates, as the bidi algorithm has them there), each run of one level
// begun by a letter of the direction it last held, then the lines shown just before the piece.
// After it come a few units of what follows and, not shown either, the closing of the isolates the
// whole text closes later, each followed by what follows it there. So the characters at both ends
// of a piece take their direction and shape from the text around them. A first strong isolate is
// laid out as the isolate the whole text makes of it. Where Qt gives a run of the whole text taller
// lines because an isolate control in it comes from a taller font than the text's, the piece's
// lines in that run are as tall.
// What reaches further across a piece's edge than that can still read otherwise: a pair of brackets,
// or a run of neutral characters, whose deciding characters lie more than kContextUnits before the
// piece or kTailUnits after it.
#include <QDeadlineTimer>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QTextLayout;
class QTextLine;

namespace brenvoly::ui {

class PiecewiseTextLayout {
public:
    // About how many UTF-16 units one piece holds.
    static constexpr qsizetype kPieceUnits = 256;
    // About how many units of the text before a piece and after it its layout reads along.
    static constexpr qsizetype kContextUnits = 64;
    static constexpr qsizetype kTailUnits = 64;

    // Nothing is laid out yet: layOutUntil() or layOutAll() does.
    PiecewiseTextLayout(const QString& text, const QFont& font, int width);
    ~PiecewiseTextLayout();
    PiecewiseTextLayout(const PiecewiseTextLayout&) = delete;
    PiecewiseTextLayout& operator=(const PiecewiseTextLayout&) = delete;

    // Lays out further pieces until `until` has passed (one piece at least); whether the whole
    // text is laid out now.
    bool layOutUntil(const QDeadlineTimer& until);
    void layOutAll() { layOutUntil(QDeadlineTimer(QDeadlineTimer::Forever)); }
    bool isDone() const { return done_; }

    // The height of the lines laid out so far (at least one line's once the text is laid out,
    // also for an empty text), and their number.
    qreal height() const { return height_; }
    int lineCount() const;
    // The lines laid out so far, each as its text.
    QStringList lines() const;
    // Draws the lines laid out so far that reach into `visible` (all of them when it is empty),
    // the first line's top left at `at`, with the painter's pen.
    void draw(QPainter* painter, const QPointF& at, const QRectF& visible = {}) const;

private:
    struct Piece {
        std::unique_ptr<QTextLayout> layout;
        qsizetype start = 0;   // where its text begins in the whole text
        qsizetype offset = 0;  // where it begins in the layout's text, after the head
        int first = 0;         // the layout's first line of it (the head's lines come before)
        int lines = 0;         // the lines of it that show (a cut last line does not)
        qreal top = 0;
        qreal bottom = 0;
    };
    class OpenSpans;

    // Lays out the next piece; false when the text is laid out whole.
    void layOutPiece();
    // Where a piece starting at `start` ends when it may hold about `units` units.
    qsizetype pieceEnd(qsizetype start, qsizetype units);
    // The grapheme cluster boundary at `at`, else the one before it if that lies after `after`,
    // else the one after it.
    qsizetype clusterBoundary(qsizetype at, qsizetype after);
    // Where the text laid out ahead of the next piece begins: the lines shown last that lie
    // shortly before it.
    qsizetype contextStart() const;
    // Lays the text from next_ to `end` out into `piece`: behind a head of the spans open at
    // `context` and the text from there to next_, and before a few units of what follows `end`.
    // Where the next piece begins (the first line cut by `end` or after it), or nothing when
    // the head's lines do not end at next_.
    std::optional<qsizetype> layOutLines(Piece& piece, qsizetype context, qsizetype end);
    // Places a line of the piece, which begins at `start` in the whole text, at `top`, as tall
    // as the whole text's layout makes it; its height.
    qreal placeLine(QTextLine& line, qsizetype start, qreal top) const;

    QString text_;
    QFont font_;
    int width_;
    QTextBoundaryFinder clusters_;
    Qt::LayoutDirection direction_;  // the paragraph direction of the whole text
    std::unique_ptr<OpenSpans> spans_;
    std::vector<Piece> pieces_;
    qsizetype next_ = 0;  // where the next piece begins
    // The runs of the whole text Qt lays out as one item with an isolate control from a taller
    // font than the text's, and that font's ascent and descent.
    std::vector<std::pair<qsizetype, qsizetype>> tallItems_;
    qreal tallAscent_ = 0;
    qreal tallDescent_ = 0;
    qreal height_ = 0;
    bool done_ = false;
};

}  // namespace brenvoly::ui
