#pragma once
// What screen readers meet beyond Qt's own accessibility: headings, painted or plain widgets that
// act as one button or list item, and containers that leave their hidden children out.
//
//   ui::markHeading(titleLabel);                       // read out as a heading
//   ui::markPressable(tile);                           // a button; its action presses Enter on it
//   ui::markPressable(row, QAccessible::ListItem);     // an entry of a list
//   ui::hideFromScreenReaders(avatar);                 // what the row's own label already says
//   ui::setPlaceholder(field, "Nachricht...");         // a multi-line field's placeholder, read too
//
// A widget that paints its own texts offers them as static texts (PaintedTexts, painted_texts.h).
//
// Every marked widget gets its interface from the library's factory; the factory also stands for
// plain containers and stacked widgets, whose children hidden with hide() (the pages a stack does
// not show, a bar that is not in use) are not in the tree.
#include <QAccessible>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <memory>

#include "brenvoly_ui/common/painted_texts.h"

class QAbstractButton;
class QKeyEvent;
class QPainter;
class QPlainTextEdit;
class QTextEdit;

namespace brenvoly::ui {

// Installs the library's accessibility factories (once; the functions below and the theme call it).
void installAccessibleFactories();

// `widget` is read out as a heading (a label: its accessible name, else its text).
void markHeading(QWidget* widget);

// `widget` is read out with `role` (a button or a list item) and its "Drücken" action sends Enter
// to it: the widget opens what it stands for on Enter and Space, as a click would.
void markPressable(QWidget* widget, QAccessible::Role role = QAccessible::Button);

// `widget` only shows something (an icon inside a field): read out as a picture with its name,
// not as a button.
void markDecorative(QWidget* widget);

// `widget` lies over the window as a dialog of its own (a ringing call): read out as a dialog.
void markDialog(QWidget* widget);

// `widget` is left out of the tree of its parent: a part whose content the parent's own name
// already carries (the avatar inside a conversation row labelled with the name). Honoured by the
// library's containers and marked widgets.
void hideFromScreenReaders(QWidget* widget);
bool isHiddenFromScreenReaders(const QWidget* widget);

// Shows `text` as the placeholder of an empty multi-line field and gives it to screen readers as
// the field's description (Qt offers a placeholder only for single-line fields). A description
// set otherwise stays; one from an earlier placeholder is replaced.
void setPlaceholder(QPlainTextEdit* field, const QString& text);
void setPlaceholder(QTextEdit* field, const QString& text);

// The role a widget was marked with, or QAccessible::NoRole.
QAccessible::Role markedRole(const QWidget* widget);

// Keyboard focus on a control whose own style sheet leaves out the theme's focus frame (a chip, a
// button styled in place), or on a widget marked with needsFocusRing(), shows an orange ring
// around it. Installed once, by the theme.
void installFocusRing();
void needsFocusRing(QWidget* widget);

// Enter (without modifiers) presses a focused painted button, as Space does: a painted button
// would leave it to its parent, and a form would not react at all. Whether it pressed it.
bool pressOnEnter(QAbstractButton* button, QKeyEvent* event);

// Draws the keyboard focus mark (an orange outline inside `rect`, radius `radius`) when painted
// widgets have the focus.
void paintFocusMark(QPainter& painter, const QRectF& rect, qreal radius = 8);

// Gives the focus back to the control that opened an overlay (a viewer, a panel over the page)
// once the overlay closes: remember() on opening, restore() on closing; nothing happens when that
// control is gone, hidden or inside the overlay.
class FocusReturn {
public:
    // Keeps the widget that has the focus now (unless one was named with setOpener).
    void remember(QWidget* overlay);
    void restore(QWidget* overlay);
    // Names the opener where the focus has moved on before the overlay shows (a page switch).
    void setOpener(QWidget* opener) { opener_ = opener; }
    QWidget* opener() const { return opener_; }

private:
    QPointer<QWidget> opener_;
};

// A widget that paints a list of entries (the cells of a grid, the rows of a list) and offers them
// to screen readers: each entry a list item with its name and a "Drücken" action that opens it,
// the current one focused while the widget has the focus. The widget moves the current entry with
// the arrow keys and opens it with Enter (see PaintedItems::handleListKey).
class PaintedItems {
public:
    virtual ~PaintedItems();

    virtual QWidget* paintedHost() = 0;             // the widget that takes the focus
    virtual QWidget* paintedSurface() = 0;          // the widget the entries are painted on
    virtual int paintedCount() const = 0;
    virtual QString paintedName(int index) const = 0;
    // What the entry shows besides its name (read after it); none by default.
    virtual QString paintedDescription(int index) const {
        Q_UNUSED(index);
        return {};
    }
    virtual QRect paintedRect(int index) const = 0;  // in paintedSurface() coordinates
    virtual void pressPainted(int index) = 0;
    // Entries per row (a grid: Up and Down move by a row).
    virtual int paintedColumns() const { return 1; }
    // Makes entry `index` visible (scrolls to it).
    virtual void revealPainted(int index) { Q_UNUSED(index); }

    int currentPainted() const { return current_; }
    void setCurrentPainted(int index);
    // Arrows, Home, End, Page keys move the current entry; Enter and Space open it. True when
    // the key was one of these.
    bool handleListKey(QKeyEvent* event);

    // The screen-reader item of entry `index` (kept until the widget goes).
    QAccessibleInterface* paintedInterface(int index);

private:
    int current_ = -1;
    QHash<int, QAccessible::Id> ids_;
};

}  // namespace brenvoly::ui
