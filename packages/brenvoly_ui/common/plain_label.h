#pragma once
// Text from outside (names, titles, messages, server texts) is shown as plain text, always:
// QLabel and tool tips guess rich text from anything that looks like a tag, and rich text loads
// images named in it (`<img src="file:...">`). Labels are PlainLabel (or get their style through
// applyTextStyle, which makes them plain); the few labels that show markup of our own are marked
// with markOwnMarkup, and every outside part of such a text goes through toHtmlEscaped. Tool tips
// go through plainToolTip, or are shown with showPlainToolTip (plain_tool_tip.h).
#include <QLabel>
#include <QString>

#include "brenvoly_ui/common/plain_tool_tip.h"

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

}  // namespace brenvoly::ui
