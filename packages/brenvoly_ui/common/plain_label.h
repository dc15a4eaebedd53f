#pragma once
// Text from outside (names, titles, messages, server texts) is shown as plain text, always:
// QLabel and tool tips guess rich text from anything that looks like a tag, and rich text loads
// images named in it (`<img src="file:...">`). Labels are PlainLabel (or get their style through
// applyTextStyle, which makes them plain); the few labels that show markup of our own are marked
// with markOwnMarkup, and every outside part of such a text goes through toHtmlEscaped. Tool tips
// go through plainToolTip, or are shown with showPlainToolTip.
#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QString>

namespace brenvoly::ui {

// A QLabel whose text is plain text from the start; whether made with a text or given one later,
// it shows the text's bounded start (at most kShownTextMaxUnits units).
class PlainLabel : public QLabel {
public:
    explicit PlainLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    explicit PlainLabel(const QString& text, QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // Shows the bounded start of `text`. (Through a QLabel pointer, QLabel's own setText shows
    // whatever it is given: hand outside text to a PlainLabel as one.)
    void setText(const QString& text);
};

// Shows `label`'s text as rich text built by us (outside parts escaped).
void markOwnMarkup(QLabel* label);
// Whether `label` was marked with markOwnMarkup.
bool holdsOwnMarkup(const QLabel* label);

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
