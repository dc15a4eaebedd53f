#pragma once
// Layout rules that widget tests check on real widgets, as a person would see them: a text
// shows whole or cut with "…", a button's sign is drawn at its size and in its middle, nothing
// scrolls sideways.
#include <QList>
#include <QRect>
#include <QString>

class QAbstractButton;
class QLabel;
class QScrollBar;
class QWidget;

namespace brenvoly::testing {

// What `label` fails to show of its text, described; empty when the text shows whole within the
// label's contents (wrapped where the label wraps) or is cut with "…" at its end.
QString labelTextCut(const QLabel* label);

// The box (button coordinates) of the pixels that `button` paints for its text: the difference
// between the button grabbed with its text and without it. Null when the text paints nothing.
QRect paintedTextBox(QAbstractButton* button);

// The horizontal scroll bars shown anywhere under `root`.
QList<QScrollBar*> sidewaysScrollBars(QWidget* root);

// Whether the colour emoji font is installed (pictures of emoji are checked only with it).
bool hasColourEmojiFont();

}  // namespace brenvoly::testing
