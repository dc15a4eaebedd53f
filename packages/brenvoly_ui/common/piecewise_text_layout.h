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
#include <QDeadlineTimer>
#include <QFont>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <memory>
#include <vector>

class QPainter;
class QTextLayout;

namespace brenvoly::ui {

class PiecewiseTextLayout {
public:
    // About how many UTF-16 units one piece holds.
    static constexpr qsizetype kPieceUnits = 256;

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
        qsizetype start = 0;  // where its text begins in the whole text
        int lines = 0;        // the lines of it that show (a cut last line does not)
        qreal top = 0;
        qreal bottom = 0;
    };
    // Lays out the next piece; false when the text is laid out whole.
    void layOutPiece();
    // Where a piece starting at `start` ends when it may hold about `units` units.
    qsizetype pieceEnd(qsizetype start, qsizetype units);

    QString text_;
    QFont font_;
    int width_;
    QTextBoundaryFinder clusters_;
    std::vector<Piece> pieces_;
    qsizetype next_ = 0;  // where the next piece begins
    qreal height_ = 0;
    bool done_ = false;
};

}  // namespace brenvoly::ui
