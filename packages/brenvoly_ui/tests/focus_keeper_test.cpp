#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "brenvoly_ui/common/focus_keeper.h"
#include "brenvoly_ui/common/modal_overlay.h"

using namespace brenvoly::ui;

namespace {

// One control of a built view: its class, accessible name and role property.
struct Control {
    enum Kind { Button, Check, Field } kind;
    QString name;
    QString role;
};

QWidget* make(const Control& c) {
    QWidget* w = nullptr;
    switch (c.kind) {
        case Control::Button: w = new QPushButton(c.name); break;
        case Control::Check: w = new QCheckBox(c.name); break;
        case Control::Field: w = new QLineEdit; break;
    }
    w->setFocusPolicy(Qt::StrongFocus);
    w->setAccessibleName(c.name);
    if (!c.role.isEmpty()) w->setProperty(kFocusRoleProperty, c.role);
    return w;
}

// A window with a fixed control outside the rebuilt part, and the part itself.
class Window {
public:
    Window() {
        auto* column = new QVBoxLayout(&window);
        outside = new QPushButton(QStringLiteral("Draußen"));
        column->addWidget(outside);
        holder = new QVBoxLayout;
        column->addLayout(holder);
        window.resize(300, 400);
        window.show();
        window.activateWindow();
    }

    // Builds `controls` anew in place of the old part, as the screens do.
    void build(const QList<Control>& controls) {
        if (part) {
            holder->removeWidget(part);
            part->hide();
            part->deleteLater();
        }
        part = new QWidget;
        auto* l = new QVBoxLayout(part);
        for (const Control& c : controls) l->addWidget(make(c));
        holder->addWidget(part);
        part->show();
    }

    QWidget* control(int i) const { return part->layout()->itemAt(i)->widget(); }

    QWidget window;
    QPushButton* outside = nullptr;
    QVBoxLayout* holder = nullptr;
    QPointer<QWidget> part;
};

struct RebuildCase {
    const char* what;
    QList<Control> before;
    int focused;  // index in `before`; -1: the control outside the part
    QList<Control> after;
    int expected;  // index in `after`; -1: the control outside the part
};

TEST(FocusKeeperTest, TheFocusFindsTheSameControlInTheRebuiltPart) {
    const Control a{Control::Button, QStringLiteral("Löschen"), {}};
    const Control check{Control::Check, QStringLiteral("Ton"), {}};
    const Control field{Control::Field, QStringLiteral("Name"), {}};
    const RebuildCase cases[] = {
        {"the same view again", {field, check, a}, 1, {field, check, a}, 1},
        {"a control moved down", {field, check}, 1, {a, field, check}, 2},
        {"the second of equals", {a, a, a}, 1, {a, a, a}, 1},
        {"one of equals fewer: the last left", {a, a, a}, 2, {a, a}, 1},
        {"same name, other class", {Control{Control::Button, QStringLiteral("Ton"), {}}, check}, 1,
         {check, Control{Control::Button, QStringLiteral("Ton"), {}}}, 0},
        {"a role outlives a changed name",
         {Control{Control::Button, QStringLiteral("Bob"), QStringLiteral("persona:2")}, Control{Control::Button, QStringLiteral("Eve"), QStringLiteral("persona:3")}},
         0,
         {Control{Control::Button, QStringLiteral("Eve, aktiv"), QStringLiteral("persona:3")}, Control{Control::Button, QStringLiteral("Bob"), QStringLiteral("persona:2")}},
         1},
        {"the control is gone: the first tab stop", {check, a}, 1, {field, check}, 0},
        {"focus outside the part stays there", {field, a}, -1, {a}, -1},
    };
    for (const RebuildCase& c : cases) {
        SCOPED_TRACE(c.what);
        Window w;
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
        w.build(c.before);
        QWidget* start = c.focused < 0 ? static_cast<QWidget*>(w.outside) : w.control(c.focused);
        start->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), start);

        const FocusKey key = focusKeyIn(w.part);
        EXPECT_EQ(key.isValid(), c.focused >= 0);
        w.build(c.after);
        QWidget* restored = restoreFocus(w.part, key);
        QWidget* expected = c.expected < 0 ? static_cast<QWidget*>(w.outside) : w.control(c.expected);
        EXPECT_EQ(QApplication::focusWidget(), expected);
        if (c.focused >= 0) EXPECT_EQ(restored, expected);
        else EXPECT_EQ(restored, nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(FocusKeeperTest, HiddenAndDisabledControlsAreNoTabStops) {
    Window w;
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    w.build({Control{Control::Button, QStringLiteral("A"), {}}, Control{Control::Button, QStringLiteral("B"), {}},
             Control{Control::Button, QStringLiteral("C"), {}}});
    w.control(0)->hide();
    w.control(1)->setEnabled(false);
    EXPECT_EQ(firstTabStopIn(w.part), w.control(2));
    // A key that matches a disabled control leads to the first tab stop instead.
    w.control(2)->setFocus();
    FocusKey key = focusKeyIn(w.part);
    key.role = QStringLiteral("B");
    EXPECT_EQ(restoreFocus(w.part, key), w.control(2));
    EXPECT_EQ(focusKeyIn(nullptr).isValid(), false);
    EXPECT_EQ(restoreFocus(nullptr, key), nullptr);
}

// A control pressed that is off while its request runs (rebuilt or only turned off): the focus
// goes back to it once it is on again, unless the person moved the focus on meanwhile.
TEST(FocusKeeperTest, AControlTurnedOffGetsTheFocusBackWhenItIsOnAgain) {
    const Control field{Control::Field, QStringLiteral("Antwort"), {}};
    const Control send{Control::Button, QStringLiteral("Senden"), {}};
    for (const bool movedOn : {false, true}) {
        SCOPED_TRACE(movedOn ? "moved on" : "stayed");
        Window w;
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
        FocusKeeper keeper;
        w.build({field, send});
        w.control(1)->setFocus(Qt::TabFocusReason);
        // The request starts: the part is built anew with the button off.
        keeper.record(w.part);
        w.build({field, send});
        w.control(1)->setEnabled(false);
        EXPECT_EQ(keeper.restore(w.part), nullptr);
        QWidget* parked = QApplication::focusWidget();  // where Qt put it
        EXPECT_NE(parked, w.control(1));
        QWidget* chosen = parked == w.outside ? w.control(0) : static_cast<QWidget*>(w.outside);
        if (movedOn) chosen->setFocus(Qt::TabFocusReason);
        // It ends: on again, in place (no rebuild).
        keeper.record(w.part);
        w.control(1)->setEnabled(true);
        keeper.restore(w.part);
        EXPECT_EQ(QApplication::focusWidget(), movedOn ? chosen : w.control(1));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The part below a dialog is built anew while the dialog is open (its answer changed what the part
// shows): on closing, the focus goes to the new twin of the control that opened the dialog.
TEST(FocusKeeperTest, AClosedDialogReturnsTheFocusToTheTwinOfItsOpener) {
    const Control a{Control::Button, QStringLiteral("Emoji ändern"), {}};
    const Control b{Control::Button, QStringLiteral("Code kopieren"), {}};
    for (const bool rebuilt : {false, true}) {
        SCOPED_TRACE(rebuilt ? "rebuilt" : "kept");
        Window w;
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
        w.build({b, a});
        QWidget* opener = w.control(1);
        opener->setFocus(Qt::TabFocusReason);
        auto* content = new QWidget;
        auto* l = new QVBoxLayout(content);
        l->addWidget(new QPushButton(QStringLiteral("OK")));
        QPointer<OverlayDialog> dialog = new OverlayDialog(&w.window, content);
        dialog->open();
        ASSERT_TRUE(content->isAncestorOf(QApplication::focusWidget()));
        if (rebuilt) w.build({b, a});
        dialog->done(QVariant());
        EXPECT_EQ(QApplication::focusWidget(), w.control(1));
        EXPECT_EQ(QApplication::focusWidget() == opener, !rebuilt);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace
