#pragma once
// The tool tip on screen, read as a person sees it. Qt shows a tool tip text that it takes for
// rich text as a document, and such a document loads every image named in it (a local file, a
// device). Reading it here lays that document out the same way without reading anything: what it
// would have loaded is listed instead.
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>

class QWidget;

namespace brenvoly::testing {

struct ShownToolTip {
    bool visible = false;
    QString text;           // as handed to Qt
    bool richText = false;  // Qt renders it as rich text
    QString shown;          // what a person reads
    QStringList resources;  // what rendering it would load (images, style sheets)
};

// How `text` shows as a tool tip.
ShownToolTip toolTipAsShown(const QString& text);
// The tool tip shown at the moment (`visible` false when none is).
ShownToolTip shownToolTip();
// The tool tip's window as painted; a null image when none is shown.
QImage toolTipPicture();
// Hides the tool tip at once (Qt fades it out after a while).
void hideToolTipNow();
// Sends a tool tip request for the point `pos` of `window` to the widget there, as Qt does when
// the pointer rests (an unanswered request goes on to the parents); answers the tool tip shown
// afterwards.
ShownToolTip hoverForToolTip(QWidget* window, const QPoint& pos);

}  // namespace brenvoly::testing
