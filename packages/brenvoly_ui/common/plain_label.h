#pragma once
// Text from outside (names, titles, messages, server texts) is shown as plain text, always:
// QLabel and tool tips guess rich text from anything that looks like a tag, and rich text loads
// images named in it (`<img src="file:...">`). Labels are PlainLabel (or get their style through
// applyTextStyle, which makes them plain); the few labels that show markup of our own are marked
// with markOwnMarkup, and every outside part of such a text goes through toHtmlEscaped.
#include <QLabel>
#include <QString>

namespace brenvoly::ui {

// A QLabel whose text is plain text from the start.
class PlainLabel : public QLabel {
public:
    explicit PlainLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    explicit PlainLabel(const QString& text, QWidget* parent = nullptr, Qt::WindowFlags flags = {});
};

// Shows `label`'s text as rich text built by us (outside parts escaped).
void markOwnMarkup(QLabel* label);
// Whether `label` was marked with markOwnMarkup.
bool holdsOwnMarkup(const QLabel* label);

// A tool tip that shows `text` literally: text that Qt would take for rich text is escaped into
// an explicit rich-text paragraph; other text is returned as it is.
QString plainToolTip(const QString& text);

}  // namespace brenvoly::ui
