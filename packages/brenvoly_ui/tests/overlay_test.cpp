/*
 * Runs overlays, snackbars, a flow layout and a long press detector on real widgets, with
 * synthetic mouse and key events, and checks geometry, focus, signals and results. The modal tests
 * share one path: build a window, open an overlay from the button in it, act on it, then read the
 * outcome from the task that result() gave. That task is taken while the overlay exists, since
 * closing may delete it, which is why several tests hold overlays and snackbars in a QPointer.
 * Timed tests wait for a signal with a generous limit, so a slow machine delays them rather than
 * failing them.
 */
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QFontMetricsF>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "brenvoly_ui/common/flow_layout.h"
#include "brenvoly_ui/common/long_press_detector.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/common/snackbar.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "support/task_wait.h"
#include "support/ui/layout_rules.h"
#include "support/wait_until.h"

using namespace brenvoly::ui;
using brenvoly::testing::waitTask;
using namespace std::chrono_literals;

namespace {

// The page that overlays open over. Tests pass `behind` as the widget that asks for the overlay,
// and the overlay then becomes a child of `widget`, so both must outlive the work done on it.
// `behind` belongs to `widget` through Qt's parent link.
struct Window {
    QWidget widget;
    QPushButton* behind;
    Window() {
        widget.resize(600, 500);
        auto* layout = new QVBoxLayout(&widget);
        behind = new QPushButton(QStringLiteral("Dahinter"), &widget);
        layout->addWidget(behind);
        widget.show();
        // Focus and grabbing need a window that is really on screen. A constructor cannot use
        // ASSERT, which returns from the function, so a failure here is recorded and the test goes
        // on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
    }
};

// With `cancelOut`, the content also has an "Abbrechen" in the Cancel style.
QWidget* dialogContent(QPushButton** okOut = nullptr, QPushButton** cancelOut = nullptr) {
    auto* content = new QWidget;
    // Small against the 600 x 500 window, so that a centred dialog leaves a wide scrim around it
    // and a click at (5, 5) falls outside the content.
    content->setMinimumSize(200, 120);
    auto* layout = new QVBoxLayout(content);
    layout->addWidget(new QLabel(QStringLiteral("Wirklich löschen?")));
    if (cancelOut) {
        *cancelOut = new QPushButton(QStringLiteral("Abbrechen"));
        // Escape on a dialog that is not dismissible answers "cancel" only in the table row that
        // has this button; without it the same key is ignored.
        AppTheme::setButtonStyle(*cancelOut, ButtonStyle::Cancel);
        layout->addWidget(*cancelOut);
    }
    // Created after the cancel button, so it comes later in the tab order. The Enter rows ask for
    // no cancel button, which leaves this as the only widget in the content that takes focus.
    auto* ok = new QPushButton(QStringLiteral("Löschen"));
    layout->addWidget(ok);
    if (okOut) {
        *okOut = ok;
    }
    return content;
}

// Closes `overlay` with `kind` of user action; what the result task then yields.
enum class Action { OutsideClick, Escape, Button, EnterOnButton, KeypadEnterOnButton };

}  // namespace

TEST(ModalOverlayTest, DialogDimsTheWindowAndCentresItsContent) {
    Window w;
    auto* dialog = new OverlayDialog(w.behind, dialogContent());
    dialog->open();
    EXPECT_EQ(dialog->parentWidget(), &w.widget);
    // A child's geometry is in its parent's coordinates, so equality with the window's rect means
    // the overlay starts at (0, 0) and covers everything. The content's position can then be
    // compared with the window's centre directly.
    EXPECT_EQ(dialog->geometry(), w.widget.rect());
    const QRect c = dialog->content()->geometry();
    EXPECT_NEAR(c.center().x(), w.widget.rect().center().x(), 1);
    EXPECT_NEAR(c.center().y(), w.widget.rect().center().y(), 1);
    // The scrim darkens what lies behind: a corner pixel is much darker than the page.
    const QImage img = w.widget.grab().toImage();
    // Lightness runs from 0 to 255. The grab renders the window with its children, so the scrim is
    // part of the picture, and (2, 2) lies far from the centred content.
    EXPECT_LT(img.pixelColor(2, 2).lightness(), 12);
    EXPECT_EQ(ModalOverlay::openOverlays(&w.widget), QList<ModalOverlay*>{dialog});
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(dialog);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::Dialog);
    // A resized window keeps the overlay over all of it.
    w.widget.resize(800, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->geometry(), w.widget.rect());
    dialog->done(1);
}

// A dialog of a fixed width whose wrapped text would like to be wider gets the height of its
// column at that width: nothing in it is squeezed onto its neighbour, and it stays centred.
TEST(ModalOverlayTest, FixedWidthDialogGetsTheHeightOfItsColumn) {
    Window w;
    w.widget.resize(560, 760);
    auto* content = new QWidget;
    // Fixing the width sets minimum and maximum alike, so the labels cannot get the width they
    // would prefer and have to wrap.
    content->setFixedWidth(300);
    auto* column = new QVBoxLayout(content);
    column->setSpacing(10);
    auto* tile = new QWidget;
    tile->setFixedSize(96, 96);
    column->addWidget(tile, 0, Qt::AlignHCenter);
    QList<const QWidget*> parts{tile};
    // The labels hold one, two, three and four sentences, so their wrapped heights differ and a
    // column that shares out too little height shows up as an overlap or an overflow.
    for (int i = 0; i < 4; ++i) {
        auto* text = new QLabel(QStringLiteral("Ein Satz, der umbricht, sobald der Dialog schmaler als sein Wunsch ist. ")
                                    .repeated(i + 1));
        text->setWordWrap(true);
        column->addWidget(text);
        parts << text;
    }
    auto* dialog = new OverlayDialog(w.behind, content);
    dialog->open();
    QCoreApplication::processEvents();
    const QRect c = content->geometry();
    EXPECT_EQ(c.width(), 300);
    // The expected height comes from the column's own layout at 300 pixels, so the check holds
    // whatever the font. A plain size hint would not do, as it can assume wider, less wrapped
    // labels.
    EXPECT_EQ(c.height(), content->heightForWidth(300));
    EXPECT_NEAR(c.center().x(), w.widget.rect().center().x(), 1);
    EXPECT_TRUE(brenvoly::testing::noneOverlap(parts));
    for (const QWidget* part : parts) {
        EXPECT_TRUE(content->rect().contains(part->geometry())) << part->metaObject()->className();
    }
    dialog->done(1);
}

TEST(ModalOverlayTest, OutsideClickEscapeAndResultTable) {
    // `cancel`: the dialog also has an "Abbrechen" (Cancel style), which answers "cancel".
    struct Case { const char* name; bool dismissible; bool cancel; Action action; bool closes; QVariant result; };
    // An invalid QVariant as the result means closed without an answer. In rows that do not close,
    // that column is not read.
    const Case cases[] = {
        {"outside click closes", true, false, Action::OutsideClick, true, QVariant()},
        {"escape closes", true, false, Action::Escape, true, QVariant()},
        {"escape dismisses even with a cancel button", true, true, Action::Escape, true, QVariant()},
        {"button gives its result", true, false, Action::Button, true, QVariant(QStringLiteral("delete"))},
        {"outside click ignored when not dismissible", false, true, Action::OutsideClick, false, QVariant()},
        {"escape presses the cancel button when not dismissible", false, true, Action::Escape, true,
         QVariant(QStringLiteral("cancel"))},
        {"escape ignored when not dismissible and nothing cancels", false, false, Action::Escape, false, QVariant()},
        {"button works when not dismissible", false, true, Action::Button, true, QVariant(QStringLiteral("delete"))},
        {"enter presses the focused button", true, false, Action::EnterOnButton, true, QVariant(QStringLiteral("delete"))},
        {"keypad enter presses it too", false, false, Action::KeypadEnterOnButton, true, QVariant(QStringLiteral("delete"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        QPushButton* ok = nullptr;
        QPushButton* cancel = nullptr;
        // The pointer turns null if closing deletes the dialog, so the checks below can ask
        // whether it still exists before touching it.
        QPointer<OverlayDialog> dialog =
            new OverlayDialog(w.behind, dialogContent(&ok, c.cancel ? &cancel : nullptr), {.dismissible = c.dismissible});
        QObject::connect(ok, &QPushButton::clicked, dialog, [&] { dialog->done(QStringLiteral("delete")); });
        if (cancel) {
            QObject::connect(cancel, &QPushButton::clicked, dialog, [&] { dialog->done(QStringLiteral("cancel")); });
        }
        int behindClicks = 0;
        QObject::connect(w.behind, &QPushButton::clicked, [&] { ++behindClicks; });
        dialog->open();
        QSignalSpy finished(dialog.data(), &ModalOverlay::finished);
        // Taken before the action, because afterwards there may be no dialog left to ask.
        auto result = dialog->result();
        switch (c.action) {
        case Action::OutsideClick:
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
            break;
        case Action::Escape:
            // Sent to whichever widget has the focus, as a real key press would be, so these rows
            // also depend on open() having moved the focus into the dialog.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            break;
        case Action::Button:
            QTest::mouseClick(ok, Qt::LeftButton);
            break;
        case Action::EnterOnButton:
        case Action::KeypadEnterOnButton:
            // Checked first, since the key is sent to the button directly and would press it even
            // if the dialog had not given it the focus. Qt reports the main key as Key_Return and
            // the keypad one as Key_Enter with a modifier, so both are tried.
            ASSERT_EQ(QApplication::focusWidget(), ok);
            QTest::keyClick(ok, c.action == Action::EnterOnButton ? Qt::Key_Return : Qt::Key_Enter,
                            c.action == Action::EnterOnButton ? Qt::NoModifier : Qt::KeypadModifier);
            break;
        }
        EXPECT_EQ(behindClicks, 0);
        if (c.closes) {
            EXPECT_EQ(finished.size(), 1);
            EXPECT_EQ(waitTask(std::move(result), 5s), c.result);
            // Holds both for a dialog already deleted and for one that is only hidden and awaits
            // deletion.
            EXPECT_FALSE(dialog && dialog->isVisible());
        } else {
            EXPECT_EQ(finished.size(), 0);
            ASSERT_TRUE(dialog);
            EXPECT_TRUE(dialog->isVisible());
            // Closing by hand proves that the ignored action left the result open: had it already
            // set one, the task would not yield "later".
            dialog->done(QStringLiteral("later"));
            EXPECT_EQ(waitTask(std::move(result), 5s), QVariant(QStringLiteral("later")));
        }
    }
}

TEST(ModalOverlayTest, ResultStaysAwaitableAfterTheOverlayIsGone) {
    Window w;
    QPointer<OverlayDialog> dialog = new OverlayDialog(w.behind, dialogContent());
    dialog->open();
    auto pending = dialog->result();
    dialog->done(7);
    // Deferred deletions are not run by a plain processEvents() at this level, so they are sent
    // explicitly. Only when the dialog is gone does the wait below show that the value 7 outlives
    // it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(brenvoly::testing::waitUntil([&] { return dialog.isNull(); }));
    EXPECT_EQ(waitTask(std::move(pending), 5s), QVariant(7));
    // Destroyed without a result: the waiter gets an invalid one.
    auto* other = new OverlayDialog(w.behind, dialogContent());
    other->open();
    auto orphan = other->result();
    // Deleted without done(), so nothing has set a result; the task must still finish rather than
    // leave its waiter hanging.
    delete other;
    EXPECT_FALSE(waitTask(std::move(orphan), 5s).isValid());
}

TEST(ModalOverlayTest, FocusStaysInsideAndReturnsAfterwards) {
    Window w;
    // Gives the overlay a focus to hand back; the last check of this test relies on it.
    w.behind->setFocus();
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* a = new QLineEdit(content);
    auto* b = new QLineEdit(content);
    layout->addWidget(a);
    layout->addWidget(b);
    auto* dialog = new OverlayDialog(w.behind, content);
    dialog->open();
    EXPECT_EQ(QApplication::focusWidget(), a);
    QTest::keyClick(a, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), b);
    QTest::keyClick(b, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), a);  // wraps instead of leaving the dialog
    QTest::keyClick(a, Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), w.behind);
}

TEST(ModalOverlayTest, BottomSheetSitsAtTheLowerEdgeAndCloses) {
    Window w;
    auto* inner = new QWidget;
    inner->setFixedHeight(150);
    auto* pin = new QPushButton(QStringLiteral("Anheften"), inner);
    EXPECT_EQ(ModalOverlay::of(pin), nullptr);  // not in an overlay yet
    QPointer<BottomSheet> sheet = new BottomSheet(w.behind, inner);
    sheet->open();
    EXPECT_EQ(ModalOverlay::of(pin), sheet.data());
    const QRect g = sheet->content()->geometry();
    // QRect::bottom() is the last row inside the rect, 499 for a height of 500, so both sides use
    // the same convention.
    EXPECT_EQ(g.bottom(), w.widget.rect().bottom());
    EXPECT_EQ(g.width(), 600);
    EXPECT_GE(g.height(), 150);
    auto result = sheet->result();
    // Level with the middle of the sheet but near the top of the window, hence above the sheet and
    // on the scrim.
    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(300, 20));
    EXPECT_FALSE(waitTask(std::move(result), 5s).isValid());
    // Wider windows keep the sheet at its maximum width, centred.
    w.widget.resize(1000, 500);
    auto* second = new BottomSheet(w.behind, new QWidget);
    second->open();
    EXPECT_EQ(second->content()->width(), AppTheme::sheetMaxWidth());
    // QRect::center() rounds down. An even width such as 640 in a 1000 wide window spans 180 to
    // 819 and has its centre at 499; an odd one such as 641 spans 180 to 820, with its centre at
    // 500.
    EXPECT_EQ(second->content()->geometry().center().x(), 500 - 1 + (AppTheme::sheetMaxWidth() % 2 ? 1 : 0));
    second->done(0);
}

// Narrow: a two-column text keeps its columns (wrapped descriptions continue under the second
// column), and a snackbar told to keep a widget clear floats above it.
TEST(SnackbarTest, ColumnsSurviveWrappingAndTheComposerStaysClear) {
    QWidget window;
    window.resize(360, 500);
    auto* composer = new QWidget(&window);
    composer->setGeometry(0, 420, 360, 80);
    window.show();
    const QString text = QStringLiteral("/anruf [name] [-- betreff]  Sprachanruf, Betreff steht im Klingelbild\n"
                                        "/hilfe                      diese Liste");
    Snackbar* bar = Snackbar::show(&window, text, Snackbar::kLong, colors::orange, composer);
    ASSERT_NE(bar, nullptr);
    EXPECT_LE(bar->geometry().bottom(), composer->geometry().top());
    // The width is an argument, so wrapping is tested apart from the bar's size on screen. Two
    // paragraphs giving at least three lines means that one of them wrapped.
    const QList<Snackbar::Line> lines = bar->layoutLines(480);
    ASSERT_GE(lines.size(), 3);
    // The second column starts after the command and its two spaces, measured in the font the
    // lines are expected to use.
    const qreal column = QFontMetricsF(AppTheme::bodyMedium().font())
                             .horizontalAdvance(QStringLiteral("/anruf [name] [-- betreff]  "));
    EXPECT_EQ(lines[0].x, 0);
    EXPECT_TRUE(lines[0].text.startsWith(QStringLiteral("/anruf [name] [-- betreff]  Sprach")));
    int continued = 0;
    // Stops at the next line starting with a slash, which is the second paragraph, so only
    // continuation lines of the first are compared. The count afterwards makes sure there was at
    // least one.
    for (int i = 1; i < lines.size() && !lines[i].text.startsWith(QLatin1Char('/')); ++i) {
        EXPECT_DOUBLE_EQ(lines[i].x, column) << lines[i].text.toStdString();
        ++continued;
    }
    EXPECT_GE(continued, 1);
    // Wide enough: one line per paragraph, unchanged.
    const QList<Snackbar::Line> wide = bar->layoutLines(2000);
    ASSERT_EQ(wide.size(), 2);
    EXPECT_EQ(wide[1].text, QStringLiteral("/hilfe                      diese Liste"));
    Snackbar::dismiss(&window);
    EXPECT_EQ(Snackbar::current(&window), nullptr);
}

TEST(SnackbarTest, DisappearsAfterItsDurationAndTheNextOneReplacesIt) {
    Window w;
    EXPECT_EQ(Snackbar::kLong, 4000ms);
    EXPECT_EQ(Snackbar::kShort, 2000ms);
    // A minute is far longer than the test, so this message can only go by being replaced.
    QPointer<Snackbar> first = Snackbar::show(w.behind, QStringLiteral("Erste Meldung"), 60s);
    ASSERT_TRUE(first);
    EXPECT_EQ(Snackbar::current(&w.widget), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->accessibleName(), QStringLiteral("Erste Meldung"));
    EXPECT_EQ(first->geometry().bottom(), w.widget.height() - 1 - AppTheme::overlayMargin());

    QSignalSpy firstGone(first.data(), &Snackbar::dismissed);
    QPointer<Snackbar> second = Snackbar::show(w.behind, QStringLiteral("Zweite Meldung – größer"), 50ms);
    // Counted without running the event loop: the first message is dismissed within the call that
    // shows the second.
    EXPECT_EQ(firstGone.size(), 1);
    EXPECT_FALSE(first && first->isVisible());
    EXPECT_EQ(Snackbar::current(&w.widget), second);

    QSignalSpy secondGone(second.data(), &Snackbar::dismissed);
    EXPECT_TRUE(secondGone.wait(30000));
    EXPECT_EQ(Snackbar::current(&w.widget), nullptr);
}

TEST(FlowLayoutTest, WrapsWhenTheWidthRunsOut) {
    QWidget host;
    auto* flow = new FlowLayout(&host, 8, 6);
    QList<QWidget*> chips;
    for (int i = 0; i < 5; ++i) {
        auto* chip = new QWidget;
        chip->setFixedSize(50, 20);
        flow->addWidget(chip);
        chips << chip;
    }
    // 5 × 50 + 4 × 8 = 282 wide on one line.
    EXPECT_EQ(flow->sizeHint(), QSize(282, 20));
    struct Case { int width; int height; int lines; };
    // Widths at the limits: 282 just holds five chips; 281 is one pixel short, so four and one
    // make 20 + 6 + 20 = 46; 108 is exactly 50 + 8 + 50, so rows of two, two and one make 3 x 20 +
    // 2 x 6 = 72; 50 holds one chip a row.
    for (const Case& c : {Case{282, 20, 1}, Case{281, 46, 2}, Case{108, 72, 3}, Case{50, 20 * 5 + 6 * 4, 5}}) {
        EXPECT_EQ(flow->heightForWidth(c.width), c.height) << c.width;
        host.resize(c.width, c.height);
        flow->setGeometry(QRect(0, 0, c.width, c.height));
        // Each row starts 20 + 6 = 26 below the last, so the final chip tells the number of rows:
        // at width 108 it sits at 52, in the third.
        EXPECT_EQ(chips.last()->y(), (c.lines - 1) * 26) << c.width;
    }
}

TEST(LongPressDetectorTest, HoldFiresAndSwallowsTheClick) {
    QPushButton button(QStringLiteral("Halten"));
    button.resize(100, 40);
    button.show();
    auto* detector = new LongPressDetector(&button, 30ms);
    QSignalSpy longPresses(detector, &LongPressDetector::longPressed);
    QSignalSpy clicks(&button, &QPushButton::clicked);

    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(longPresses.wait(30000));
    EXPECT_EQ(longPresses.first().first().toPoint(), QPoint(20, 10));
    // Releasing over a pressed button normally clicks it. After the hold fired, the release must
    // give no click and yet not leave the button looking pressed.
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(clicks.size(), 0);
    EXPECT_FALSE(button.isDown());

    // A quick click is a click, and no long press follows it.
    LongPressDetector slow(&button, 60s);
    QSignalSpy slowPresses(&slow, &LongPressDetector::longPressed);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(20, 10));
    // One in total, as the spy has counted since before the hold: the swallowed click is not in
    // it.
    EXPECT_EQ(clicks.size(), 1);
    EXPECT_EQ(slowPresses.size(), 0);
}

TEST(LongPressDetectorTest, MovingAwayCancels) {
    QWidget target;
    target.resize(200, 100);
    target.show();
    LongPressDetector detector(&target, 40ms);
    QSignalSpy longPresses(&detector, &LongPressDetector::longPressed);
    QTest::mousePress(&target, Qt::LeftButton, {}, QPoint(10, 10));
    // 70 pixels from the press but still inside the 200 wide target, so it is the distance that
    // cancels, not leaving the widget.
    QTest::mouseMove(&target, QPoint(80, 10));
    // A witness on another widget with a longer delay: once it fired, the cancelled one would
    // have fired too.
    QWidget other;
    other.resize(50, 50);
    other.show();
    LongPressDetector witness(&other, 80ms);
    QSignalSpy witnessFired(&witness, &LongPressDetector::longPressed);
    QTest::mousePress(&other, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(witnessFired.wait(30000));
    EXPECT_EQ(longPresses.size(), 0);
    QTest::mouseRelease(&other, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&target, Qt::LeftButton, {}, QPoint(80, 10));
}
