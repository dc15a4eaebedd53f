#pragma once
// Screens that build a part of themselves anew (a switch toggled, a list reloaded) delete the
// control that had the keyboard focus, and Qt hands the focus to some other widget of the window.
// A FocusKey remembers which control it was, by its role rather than its address: the "focusRole"
// property when the control has one, else its accessible name, else its object name, together
// with its class and its place among the controls under the same root that share both. After the
// rebuild, restoreFocus gives the focus to the matching control of the new widgets, or, when the
// view changed so that there is none, to the first tab stop under the root.
#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace brenvoly::ui {

struct FocusKey {
    QString role;
    QByteArray className;
    int index = -1;  // among the widgets under the root with the same role and class

    bool isValid() const { return index >= 0; }
};

// The dynamic property that names a control's role when its accessible name changes with its
// state (e.g. a row that reads "Bob, aktiv" once chosen): set it to the same text on every build.
inline constexpr char kFocusRoleProperty[] = "focusRole";

// The key of the focused widget when it lies inside `root` (an invalid key otherwise).
FocusKey focusKeyIn(const QWidget* root);

// The widget under `root` that matches `key`; null when none does.
QWidget* widgetForKey(const QWidget* root, const FocusKey& key);

// The first widget under `root` that Tab would stop at (shown, enabled, taking Tab focus).
QWidget* firstTabStopIn(const QWidget* root);

// After a rebuild under `root`: when `key` is valid, focuses the matching widget, else the first
// tab stop under `root`. Returns the widget that took the focus (null when the key is invalid,
// e.g. the focus was elsewhere before the rebuild, or nothing under `root` takes it). Call it
// once the new widgets are in place and shown.
QWidget* restoreFocus(QWidget* root, const FocusKey& key);

// The two steps for a part that is rebuilt again and again, and may for a while show a view
// without any control (a spinner while it loads), or the control turned off (a request runs):
// the key then waits for the next rebuild, as long as the focus stays where Qt put it meanwhile
// (a control the person chose keeps it). A part that only turns its control off and on again
// records and restores around that the same way.
class FocusKeeper {
public:
    // Before the rebuild under `root`.
    void record(const QWidget* root);
    // After it; returns the widget that took the focus.
    QWidget* restore(QWidget* root);

private:
    FocusKey key_;
    bool waiting_ = false;
    QPointer<QWidget> parkedOn_;
};

}  // namespace brenvoly::ui
