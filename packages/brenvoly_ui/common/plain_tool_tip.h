#pragma once
// Tool tips that show a text from outside literally: Qt takes a tool tip that looks like markup
// for rich text, and rich text loads images named in it (`<img src="file:...">`).
#include <QPoint>
#include <QRect>
#include <QString>

class QWidget;

namespace brenvoly::ui {

// How much of a text a tool tip shows: its start, at most this many UTF-16 units (then "…").
inline constexpr qsizetype kToolTipMaxUnits = 1024;

// A tool tip that shows the start of `text` (at most kToolTipMaxUnits units) literally: text that
// Qt would take for rich text is escaped into an explicit rich-text paragraph; other text is
// returned as it is.
QString plainToolTip(const QString& text);

// Shows `text` as a tool tip for `widget` at `globalPos` (kept while the pointer stays within
// `rect`, in `widget`'s coordinates, when given), through plainToolTip; an empty text hides the
// tool tip. Views that find the tool tip of a painted part themselves show it only through this.
void showPlainToolTip(const QPoint& globalPos, const QString& text, QWidget* widget, const QRect& rect = {});

}  // namespace brenvoly::ui
