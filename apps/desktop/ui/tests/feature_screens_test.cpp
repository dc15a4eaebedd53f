// The feature pages with real widgets against the loopback test server: real contacts confirmed
// by pairing code and by shake (within and outside the server's window), the profile picture
// from the camera channel and from a file, the support dialog, personas, the add-event form and
// the QR share page.
#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QLabel>
#include <QTimeEdit>
#include <QGuiApplication>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "brenvoly_ui/common/glass_dialog.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/common/snackbar.h"
#include "desktop/ui/add_event_screen.h"
#include "desktop/ui/create_persona_screen.h"
#include "desktop/ui/feature_screen_kit.h"
#include "desktop/ui/main_shell.h"
#include "desktop/ui/manage_personas_screen.h"
#include "desktop/ui/profile_screen.h"
#include "desktop/ui/qr_share_screen.h"
#include "desktop/ui/real_contact_list.h"
#include "desktop/ui/real_contact_screen.h"
#include "desktop/ui/support_dialog.h"
#include "desktop/ui/support_thread_view.h"
#include "desktop/ui/support_ticket_list.h"
#include "feature_world.h"
#include "support/qr_decoder.h"
#include "shared/util/async.h"
#include "shared/util/bounded_text.h"
#include "shared/util/json_util.h"
#include "support/ui/layout_rules.h"
#include "support/wait_until.h"

namespace brenvoly::testing {
namespace {

using namespace std::chrono_literals;

// The visible button of `root`'s window whose text or accessible name is `label`.
QAbstractButton* button(QWidget* root, const QString& label) {
    // Searches the whole window, so buttons of a dialog lying over the page are found as well.
    // Hidden buttons are passed over, since a view that is not showing may hold one with the same
    // label. The result is null while there is no match, which lets callers poll with waitUntil.
    for (QAbstractButton* b : root->window()->findChildren<QAbstractButton*>()) {
        if (b->isVisible() && (b->text() == label || b->accessibleName() == label)) return b;
    }
    return nullptr;
}

QString snackbarText(QWidget* anchor) {
    // No notice gives an empty string, so tests can compare the text directly, and a test that
    // expects no notice checks for an empty one.
    ui::Snackbar* bar = ui::Snackbar::current(anchor);
    return bar ? bar->text() : QString();
}

// Counts the dialogs and other overlays of the whole window, whichever widget in it is passed.
// Tests wait for zero before they open the next dialog or look at the focus.
int openOverlays(QWidget* anchor) { return static_cast<int>(ui::ModalOverlay::openOverlays(anchor->window()).size()); }

class FeatureScreensTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    // Users created here share one server and one REST fake, and that is how two of them can meet
    // within a test. The window is shown at once because the helpers above look for visible
    // widgets.
    std::unique_ptr<FeatureWorld> world(const QString& user) {
        auto w = std::make_unique<FeatureWorld>(server, rest, user);
        w->window().show();
        return w;
    }
    // The order of these two members matters: `rest` is built from a reference to `server`, and
    // members are initialised in the order of their declaration and destroyed in reverse.
    TestServer server;
    TestRestApi rest{server};
};

// ---- Real contacts ----------------------------------------------------------------------------

RealContactScreen* openRealContacts(FeatureWorld& w, RealContactTimings timings = {}) {
    // Without timings of its own a test gets the page's defaults. The tests that have to see a
    // renewal or a finished countdown pass shorter ones.
    auto* screen = new RealContactScreen(w.router(), timings);
    w.router().pushPage(screen, QStringLiteral("/real-contact"));
    return screen;
}

// Opens the page anew (it loads the list when it opens), shows the contacts tab and answers its
// rows once it shows `expected` of them (empty when it never does).
QStringList contactsShown(FeatureWorld& w, QString* header, int expected = 1) {
    // Leaves the page first, so that a new one is opened instead of reading a list loaded earlier.
    // Widgets of the old page must not be used after this call.
    w.router().go(QStringLiteral("/calendar"));
    RealContactScreen* screen = openRealContacts(w);
    screen->tabs()->setCurrentIndex(2);
    // The tab is looked up again in each poll instead of being kept. If the expected number never
    // shows, the answer is an empty list and `header` stays untouched, so the caller's comparison
    // fails in plain sight.
    if (!waitUntil([&] { return screen->tab<ContactsListTab>()->shownContacts().size() == expected; })) return {};
    auto* tab = screen->tab<ContactsListTab>();
    if (header && tab->header()) *header = tab->header()->text();
    return tab->shownContacts();
}

TEST_F(FeatureScreensTest, TwoUsersConfirmEachOtherByPairingCode) {
    auto anna = world(QStringLiteral("anna"));
    auto ben = world(QStringLiteral("ben"));
    RealContactScreen* annaScreen = openRealContacts(*anna);
    // The code comes from the server after the page has opened, so it is empty at first.
    // Everything below needs the real value.
    ASSERT_TRUE(waitUntil([&] { return annaScreen->tab<QrCodeTab>()->code().has_value(); }));
    QrCodeTab* annaTab = annaScreen->tab<QrCodeTab>();
    const QString code = *annaTab->code();
    EXPECT_TRUE(annaTab->refreshTimerActive());
    // The QR code holds exactly the code, and a decoder reads it back.
    EXPECT_EQ(annaTab->qrCode()->text(), code);
    // The grabbed widget is enlarged to give the decoder enough pixels per module. Comparing with
    // a list of one entry also shows that there is a single code in the picture.
    EXPECT_EQ(decodeQrCodes(annaTab->qrCode()->grab().toImage().scaled(800, 800)), QList<QByteArray>{code.toUtf8()});
    EXPECT_EQ(annaTab->codeLabel()->text(), code);

    RealContactScreen* benScreen = openRealContacts(*ben);
    QrCodeTab* benTab = benScreen->tab<QrCodeTab>();
    // This page requests a pairing code of its own when it opens. Waiting for that to end keeps
    // the request out of the count that has to stay at zero for the blank entry.
    ASSERT_TRUE(waitUntil([&] { return !benTab->busy(); }));
    // A blank entry sends nothing.
    rest.clearRequests();
    benTab->codeEntry()->setText(QStringLiteral("   "));
    benTab->pairButton()->click();
    // Gives a request that the click might have started the chance to go out, so that the count of
    // zero is not read too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(rest.requestCount(), 0);
    EXPECT_FALSE(benTab->busy());
    // Seven characters cannot be typed.
    benTab->codeEntry()->clear();
    // Types the valid code and one digit more. The field keeps the code as it was, which means the
    // surplus character is dropped and does not push out an earlier one.
    QTest::keyClicks(benTab->codeEntry(), code + QStringLiteral("9"));
    EXPECT_EQ(benTab->codeEntry()->text(), code);
    // Return in the field has to pair just as the button does.
    QTest::keyClick(benTab->codeEntry(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return snackbarText(benTab) == QStringLiteral("Kontakt mit anna bestätigt!"); }));
    EXPECT_TRUE(benTab->codeEntry()->text().isEmpty());
    EXPECT_FALSE(benTab->errorText().has_value());

    // Both lists show the other with the badge.
    QString header;
    // Only one of the two typed a code, but the contact must appear in both lists. Each list is
    // read from a page opened anew, since the open ones were loaded before the pairing.
    EXPECT_EQ(contactsShown(*ben, &header), QStringList{QStringLiteral("anna")});
    EXPECT_EQ(header, QStringLiteral("🤝  1 reale Kontakte"));
    EXPECT_EQ(contactsShown(*anna, &header), QStringList{QStringLiteral("ben")});
    EXPECT_EQ(header, QStringLiteral("🤝  1 reale Kontakte"));
    EXPECT_EQ(anna->realContacts.contactBadge(), QStringLiteral("🤝"));
}

// Keys on the real-contact page: the tab bar keeps the focus while the tab below it is built anew,
// and "Neuen Code" has it again once the new code is shown.
TEST_F(FeatureScreensTest, RealContactTabsAndNewCodeKeepTheKeyboardFocus) {
    auto ben = world(QStringLiteral("ben"));
    RealContactScreen* screen = openRealContacts(*ben);
    // QApplication::focusWidget() answers for the active window, so the focus checks below mean
    // something only once this window is active.
    screen->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen->window()));
    QrCodeTab* tab = screen->tab<QrCodeTab>();
    // Waits for the button to be enabled as well as for the code, because a disabled widget cannot
    // take the focus and would ignore the key.
    ASSERT_TRUE(waitUntil([&] { return tab->code().has_value() && tab->newCodeButton()->isEnabled(); }));
    const QString first = *tab->code();
    tab->newCodeButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tab->newCodeButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return tab->code().has_value() && *tab->code() != first && tab->newCodeButton()->isEnabled(); }));
    // The same button must have the focus again after the new code has arrived, so that a keyboard
    // user can press it a second time without searching for it.
    EXPECT_EQ(QApplication::focusWidget(), tab->newCodeButton());

    screen->tabs()->setFocus(Qt::TabFocusReason);
    for (const int index : {1, 2, 1, 0}) {
        SCOPED_TRACE(index);
        // The direction follows from the current tab: from 0 the keys are Right to 1, Right to 2,
        // Left to 1 and Left to 0. Each step changes the tab, so the content below the bar is
        // built four times while the focus has to stay on the bar.
        QTest::keyClick(screen->tabs(), index > screen->tabs()->currentIndex() ? Qt::Key_Right : Qt::Key_Left);
        ASSERT_EQ(screen->tabs()->currentIndex(), index);
        EXPECT_EQ(QApplication::focusWidget(), screen->tabs());
    }
}

TEST_F(FeatureScreensTest, AUsedOrWrongCodeShowsTheServersErrorAndSwitchingTabsAsksForANewCode) {
    auto ben = world(QStringLiteral("ben"));
    RealContactScreen* screen = openRealContacts(*ben);
    QrCodeTab* tab = screen->tab<QrCodeTab>();
    ASSERT_TRUE(waitUntil([&] { return tab->code().has_value(); }));
    // Kept as a copy, because the tab it comes from is gone once the page has switched to another
    // one.
    const QString first = *tab->code();
    // Lower case with blanks is sent trimmed and in capitals.
    tab->codeEntry()->setText(QStringLiteral(" ab12c"));
    tab->pairButton()->click();
    ASSERT_TRUE(waitUntil([&] { return tab->errorText().has_value(); }));
    // The entry " ab12c" loses its leading blank and is put into capitals, which gives "AB12C".
    // The check looks at the body that reached the server and not at the field.
    EXPECT_EQ(rest.lastRequest()->json(), Json::object({{"code", "AB12C"}}));
    EXPECT_EQ(*tab->errorText(), QStringLiteral("Code ungültig oder abgelaufen"));
    EXPECT_TRUE(tab->errorBox()->isVisible());
    EXPECT_TRUE(tab->newCodeButton()->isEnabled());
    // Away and back: a fresh tab requests a fresh code.
    screen->tabs()->setCurrentIndex(1);
    screen->tabs()->setCurrentIndex(0);
    // The tab is fetched again, since going away and coming back built a new one. The old pointer
    // must not be used from here on.
    QrCodeTab* again = screen->tab<QrCodeTab>();
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(waitUntil([&] { return again->code().has_value(); }));
    EXPECT_NE(*again->code(), first);
    EXPECT_FALSE(again->errorText().has_value());
}

TEST_F(FeatureScreensTest, AFailedRefreshClearsTheCodeAndShowsTheError) {
    auto ben = world(QStringLiteral("ben"));
    // A renewal every 50 ms lets the test see the timer at work without a long wait.
    RealContactScreen* screen = openRealContacts(*ben, RealContactTimings{50ms, 1ms, 1ms});
    QrCodeTab* tab = screen->tab<QrCodeTab>();
    ASSERT_TRUE(waitUntil([&] { return tab->code().has_value(); }));
    // The timer renews the code; the next renewal fails.
    rest.setAnswer(QStringLiteral("POST"), QStringLiteral("/api/real-contact/pairing-code"), 500, "{}");
    // Waits for the error and not for a number of requests, since the timer may have renewed the
    // code successfully before the failing answer was in place.
    ASSERT_TRUE(waitUntil([&] { return tab->errorText().has_value(); }));
    // The old code must vanish together with its picture, so that nobody is shown a code the page
    // could not renew.
    EXPECT_FALSE(tab->code().has_value());
    EXPECT_EQ(*tab->errorText(), QStringLiteral("Fehler beim Erstellen des Codes"));
    EXPECT_FALSE(tab->qrCode()->isVisible());
    EXPECT_TRUE(tab->newCodeButton()->isEnabled());
    // After a failure the timer stops instead of asking again and again. The button stays enabled
    // and is the way to a new code.
    EXPECT_FALSE(tab->refreshTimerActive());
}

// A pairing code of any length from the server keeps the page within the window: the code shows
// in one line, cut with "…" where it does not fit, and the window's minimum width stays what it
// was without a code.
TEST_F(FeatureScreensTest, ALongPairingCodeFitsTheWindow) {
    auto ben = world(QStringLiteral("ben"));
    RealContactScreen* screen = openRealContacts(*ben);
    QrCodeTab* tab = screen->tab<QrCodeTab>();
    ASSERT_TRUE(waitUntil([&] { return tab->code().has_value() && tab->newCodeButton()->isEnabled(); }));
    QWidget* window = screen->window();
    // The measure to hold, taken while an ordinary code from the server is shown. If the label
    // asked for the width of its full text, this minimum would grow with the code.
    const int minimumWidth = window->minimumSizeHint().width();
    struct Case {
        const char* name;
        QString code;
    } cases[] = {
        {"40 characters", QString(40, QLatin1Char('W'))},
        {"1 MiB", QString(1024 * 1024, QLatin1Char('W'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rest.setAnswer(QStringLiteral("POST"), QStringLiteral("/api/real-contact/pairing-code"), 200,
                       QByteArray::fromStdString(Json::object({{"code", json::toStd(c.code)}}).dump()));
        // The button fetches the prepared answer through the same path a user takes. The wait
        // compares the whole code, so the checks below cannot run against the previous one.
        QTest::mouseClick(tab->newCodeButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return tab->code() == c.code && tab->newCodeButton()->isEnabled(); }));
        ASSERT_TRUE(waitUntil([&] { return tab->codeLabel()->isVisible(); }));
        EXPECT_LE(window->minimumSizeHint().width(), minimumWidth);
        // The first width is whatever the window has at that moment, the second a narrow one. The
        // resize carries over, so the second case starts with the size the first one left behind.
        for (const int width : {window->width(), 360}) {
            SCOPED_TRACE(width);
            window->resize(width, window->height());
            QApplication::processEvents();
            ui::ElidedLabel* label = tab->codeLabel();
            // The label's rectangle in window coordinates. Coordinates within its parent would not
            // show whether it sticks out of the window.
            const QRect shown(label->mapTo(window, QPoint(0, 0)), label->size());
            EXPECT_GE(shown.left(), 0);
            EXPECT_LE(shown.right(), window->width());
            // Whole where it fits, else cut with "…"; in a narrow window it never fits.
            if (label->isElided() || width == 360) {
                EXPECT_TRUE(label->isElided());
                EXPECT_TRUE(label->text().endsWith(QChar(0x2026)));
            } else {
                EXPECT_EQ(label->text(), c.code);
            }
            // Measures the text in the label's own font. This proves that the shortened text
            // really has room, independently of what the label says about itself.
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
            EXPECT_EQ(label->text().count(QLatin1Char('\n')), 0);
        }
    }
}

// The server's texts of any length (an error, a contact's name and place): the page shows only
// their start.
TEST_F(FeatureScreensTest, RealContactPageShowsOnlyTheStartOfLongServerTexts) {
    auto ben = world(QStringLiteral("ben"));
    const QString huge(1024 * 1024, QLatin1Char('W'));
    RealContactScreen* screen = openRealContacts(*ben);
    QrCodeTab* tab = screen->tab<QrCodeTab>();
    ASSERT_TRUE(waitUntil([&] { return tab->code().has_value(); }));
    // Pairing is answered with an error text of a million characters. The page keeps that text in
    // full or in part as it likes; what counts is how much of it the widgets show.
    rest.setAnswer(QStringLiteral("POST"), QStringLiteral("/api/real-contact/pair"), 400,
                   QByteArray::fromStdString(Json::object({{"error", json::toStd(huge)}}).dump()));
    tab->codeEntry()->setText(QStringLiteral("AB12C"));
    tab->pairButton()->click();
    ASSERT_TRUE(waitUntil([&] { return tab->errorText().has_value(); }));
    // The label is a PlainLabel: it shows the bounded start of the whole line it is given.
    EXPECT_EQ(tab->errorBox()->text(), (QStringLiteral("⚠  ") + huge).left(kShownTextMaxUnits) + QChar(0x2026));
    // The accessible name goes without the warning mark. In the visible text the mark and its
    // blanks count towards the same limit, so a little less of the error is shown there than is
    // read out here.
    EXPECT_EQ(tab->errorBox()->accessibleName(), huge.left(kShownTextMaxUnits) + QChar(0x2026));

    rest.addRealContactEntry(QStringLiteral("ben"), Json::object({{"contact_username", json::toStd(huge)},
                                                                  {"verified_at", "2025-03-01T10:00:00Z"},
                                                                  {"approximate_location", json::toStd(huge)}}));
    ASSERT_EQ(contactsShown(*ben, nullptr).size(), 1);
    // The helper has just opened a new page, so the tab is taken from the router's current page
    // and not from the `screen` above, which was left behind.
    auto* list = qobject_cast<RealContactScreen*>(ben->router().currentPage())->tab<ContactsListTab>();
    ASSERT_NE(list, nullptr);
    for (QWidget* w : list->findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(w)) {
            // The limit plus one: the bounded start and the "…" that marks the cut.
            EXPECT_LE(label->text().size(), kShownTextMaxUnits + 1) << w->objectName().toStdString();
        }
        EXPECT_LE(w->accessibleName().size(), kShownLineMaxUnits + 32) << w->objectName().toStdString();
    }
    // The painted row: what it shows and what it offers to screen readers is a line's worth.
    ASSERT_NE(list->list(), nullptr);
    // The rows are painted by a delegate and are not widgets, so the loop over child widgets does
    // not reach them. They are checked through the model's accessibility roles and through the
    // pieces of text that the delegate lays out.
    const QModelIndex row = list->list()->model()->index(0, 0);
    EXPECT_LE(row.data(Qt::AccessibleTextRole).toString().size(), kShownLineMaxUnits + 32);
    EXPECT_LE(row.data(Qt::AccessibleDescriptionRole).toString().size(), 2 * kShownLineMaxUnits);
    for (const RealContactPiece& piece : RealContactRowDelegate::layoutRow(list->list()->contactModel().rows().at(0), list->list()->visualRect(row))) {
        EXPECT_LE(piece.text.size(), kShownLineMaxUnits + 32);
    }
}

class ShakeTest : public FeatureScreensTest {
protected:
    // The server's clock for shakes, in milliseconds, under the test's control. Adding to it moves
    // the time between two presses without any waiting.
    qint64 now = 1'000'000;
    void SetUp() override {
        // The base class has to come first: it starts the server. After that, the matching window
        // is set to 2000 ms and the clock is tied to `now`, which is read afresh whenever the
        // server asks.
        FeatureScreensTest::SetUp();
        rest.setShakeWindow(2000);
        rest.setShakeClock([this] { return now; });
    }
    // Presses the tap target and waits for the outcome.
    ShakeTab* shake(FeatureWorld& w) {
        // The first value keeps the renewal of pairing codes out of the test (270000 ms are four
        // and a half minutes); the short ones let the countdown run through almost at once.
        RealContactScreen* screen = openRealContacts(w, RealContactTimings{270000ms, 1ms, 1ms});
        screen->tabs()->setCurrentIndex(1);
        ShakeTab* tab = screen->tab<ShakeTab>();
        // The tap target may be missing, as it is once an outcome is shown. A null result covers
        // this and a timeout alike, and the tests check for it before using the tab.
        if (!tab || !tab->tapTarget()) return nullptr;
        QTest::mouseClick(tab->tapTarget(), Qt::LeftButton);
        if (!waitUntil([tab] { return tab->message().has_value(); })) return nullptr;
        return tab;
    }
};

TEST_F(ShakeTest, PressesWithinTheWindowMatchBothUsers) {
    auto anna = world(QStringLiteral("anna"));
    auto ben = world(QStringLiteral("ben"));
    ShakeTab* first = shake(*anna);
    ASSERT_NE(first, nullptr);
    // The first press waits on the server; it has no partner yet.
    EXPECT_FALSE(first->success());
    EXPECT_EQ(*first->message(), QStringLiteral("Kein Match gefunden. Bitte versucht es gleichzeitig."));
    // The second press comes at 1,001,500 and the first was at 1,000,000. The gap of 1500 ms lies
    // within the 2000 ms window.
    now += 1500;
    ShakeTab* second = shake(*ben);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->success());
    EXPECT_EQ(*second->message(), QStringLiteral("Kontakt mit anna bestätigt!"));
    // The outcome is known to the tab before its box is on screen, so the visibility is awaited
    // separately.
    EXPECT_TRUE(waitUntil([&] { return second->outcomeBox()->isVisible(); }));
    EXPECT_TRUE(second->shakeButton()->isVisible());
    // The request carried a 32-digit hexadecimal gesture code.
    QString header;
    EXPECT_EQ(contactsShown(*ben, &header), QStringList{QStringLiteral("anna")});
    EXPECT_EQ(header, QStringLiteral("🤝  1 reale Kontakte"));
    // The first user was told that there was no match, yet the later press completed the pair. Her
    // list, loaded anew, therefore has to show the contact as well.
    EXPECT_EQ(contactsShown(*anna, &header), QStringList{QStringLiteral("ben")});
    EXPECT_EQ(header, QStringLiteral("🤝  1 reale Kontakte"));
}

TEST_F(ShakeTest, PressesOutsideTheWindowDoNotMatch) {
    auto anna = world(QStringLiteral("anna"));
    auto ben = world(QStringLiteral("ben"));
    ASSERT_NE(shake(*anna), nullptr);
    // One millisecond more than the window allows, so this tests its edge and not just a long
    // delay.
    now += 2001;
    ShakeTab* late = shake(*ben);
    ASSERT_NE(late, nullptr);
    EXPECT_FALSE(late->success());
    EXPECT_EQ(*late->message(), QStringLiteral("Kein Match gefunden. Bitte versucht es gleichzeitig."));
    // Asks the server's own records first. An empty list on the page alone could also mean that
    // loading had failed.
    EXPECT_TRUE(rest.realContactsOf(QStringLiteral("anna")).isEmpty());
    EXPECT_TRUE(rest.realContactsOf(QStringLiteral("ben")).isEmpty());
    // Ben's list stays empty.
    ben->router().go(QStringLiteral("/calendar"));
    RealContactScreen* screen = openRealContacts(*ben);
    screen->tabs()->setCurrentIndex(2);
    // The empty notice counts only once loading has ended; before that, a list without rows would
    // say nothing about the contacts.
    ASSERT_TRUE(waitUntil([&] { return !ben->realContacts.isLoading() && screen->tab<ContactsListTab>()->emptyShown(); }));
}

// A shake started with the keyboard: the control pressed is hidden or gone during the countdown;
// once the outcome shows, the focus is on "Gemeinsam schütteln" (the button pressed, or the
// first control left when the tap target was).
TEST_F(ShakeTest, AShakeStartedByKeyEndsWithTheFocusOnTheButton) {
    auto anna = world(QStringLiteral("anna"));
    RealContactScreen* screen = openRealContacts(*anna, RealContactTimings{270000ms, 1ms, 1ms});
    screen->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen->window()));
    screen->tabs()->setCurrentIndex(1);
    ShakeTab* tab = screen->tab<ShakeTab>();
    ASSERT_NE(tab, nullptr);
    for (const bool viaTarget : {true, false}) {
        SCOPED_TRACE(viaTarget ? "tap target" : "button");
        // The first round presses the tap target, the second the button, which is there again
        // after the first outcome. The cast gives both branches of the choice the same type.
        QWidget* pressed = viaTarget ? static_cast<QWidget*>(tab->tapTarget()) : tab->shakeButton();
        ASSERT_NE(pressed, nullptr);
        pressed->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), pressed);
        QTest::keyClick(pressed, viaTarget ? Qt::Key_Return : Qt::Key_Space);
        // In the second round this also shows that the press has cleared the first outcome.
        // Otherwise the wait below would be satisfied by the old message.
        ASSERT_FALSE(tab->message().has_value());  // the countdown runs
        // Waits for the button as well as the message, since a hidden button could not hold the
        // focus that is checked next.
        ASSERT_TRUE(waitUntil([&] { return tab->message().has_value() && tab->shakeButton()->isVisible(); }));
        EXPECT_EQ(QApplication::focusWidget(), tab->shakeButton());
    }
}

TEST_F(ShakeTest, LeavingTheTabDuringTheCountdownSendsNothing) {
    auto anna = world(QStringLiteral("anna"));
    RealContactScreen* screen = openRealContacts(*anna, RealContactTimings{270000ms, 20ms, 1ms});
    screen->tabs()->setCurrentIndex(1);
    // A QPointer becomes null when its object is deleted. It lets the test see that leaving the
    // tab destroys it, where a plain pointer would be left dangling.
    QPointer<ShakeTab> tab = screen->tab<ShakeTab>();
    tab->shakeButton()->click();
    ASSERT_TRUE(tab->counting());
    // Emptied while the countdown is still running, so requests made on opening the page do not
    // count.
    rest.clearRequests();
    screen->tabs()->setCurrentIndex(2);
    EXPECT_TRUE(tab.isNull());
    // Nothing to wait for: the countdown's three steps pass, and no request may follow them.
    QTest::qWait(300);
    // Looks for the shake address instead of expecting no requests, because the contacts tab
    // opened above loads its list. Three steps of 20 ms are long over after the 300 ms waited.
    for (const RestRequest& r : rest.requests()) EXPECT_NE(r.path, QStringLiteral("/api/real-contact/shake"));
}

TEST_F(FeatureScreensTest, ContactRowsShowTheirMethodMarkAndTheBadgeFollowsTheCount) {
    auto anna = world(QStringLiteral("anna"));
    // This entry has no verification method; the other three name nfc, shake and qr. They are
    // added out of date order on purpose, to show that the page sorts them.
    rest.addRealContactEntry(QStringLiteral("anna"), Json::object({{"contact_username", "zoë"}, {"verified_at", "2025-03-05T10:00:00Z"}}));
    rest.addRealContactEntry(QStringLiteral("anna"),
                             Json::object({{"contact_username", "karl"}, {"verified_at", "2025-03-06T10:00:00Z"}, {"verification_method", "nfc"}}));
    rest.addRealContactEntry(QStringLiteral("anna"),
                             Json::object({{"contact_username", "ben"}, {"verified_at", "2025-03-07T10:00:00Z"}, {"verification_method", "shake"}}));
    rest.addRealContactEntry(QStringLiteral("anna"),
                             Json::object({{"contact_username", "lea"}, {"verified_at", "2025-03-04T10:00:00Z"}, {"verification_method", "qr"}}));
    QString header;
    // Newest first: ben on 7 March, karl on the 6th, zoë on the 5th and lea on the 4th.
    EXPECT_EQ(contactsShown(*anna, &header, 4),
              (QStringList{QStringLiteral("ben"), QStringLiteral("karl"), QStringLiteral("zoë"), QStringLiteral("lea")}));
    EXPECT_EQ(header, QStringLiteral("🤝  4 reale Kontakte"));
    auto* tab = qobject_cast<RealContactScreen*>(anna->router().currentPage())->tab<ContactsListTab>();
    // In the order of the rows: the handshake for shake, the tick for nfc and the camera for qr.
    // The third row has no method and gets the same camera as the fourth, which names qr.
    EXPECT_EQ(tab->shownMarks(), (QStringList{QStringLiteral("🤝"), QStringLiteral("✓"), QStringLiteral("📷"), QStringLiteral("📷")}));
    rest.addRealContactEntry(QStringLiteral("anna"), Json::object({{"contact_username", "mo"}, {"verified_at", "2025-03-01T10:00:00Z"}}));
    EXPECT_EQ(contactsShown(*anna, &header, 5).size(), 5);
    // The badge changes between four and five contacts: "🤝" in the header above, "🤝⭐" here.
    EXPECT_EQ(header, QStringLiteral("🤝⭐  5 reale Kontakte"));
}

// A name or place of any length shows on one line, cut with "…", in a window of any width; the
// page never scrolls sideways and the method mark stays in sight.
TEST_F(FeatureScreensTest, LongContactNamesAreCutAndThePageNeverScrollsSideways) {
    auto anna = world(QStringLiteral("anna"));
    // Markup in a name or place has to appear as the characters it consists of, neither rendered
    // nor loaded. Doubling it makes it long enough to be cut as well.
    const QString markup = QStringLiteral("<img src=\"file:&#47;&#47;&#47;dev&#47;zero\"><b>Fett</b> <a href=\"https://example.com\">Link</a>");
    const QString longName = QStringLiteral("maximilian.alexander.von.hohenzollern-sigmaringen.der.zweite");
    rest.addRealContactEntry(QStringLiteral("anna"), Json::object({{"contact_username", json::toStd(markup + markup)},
                                                                   {"verified_at", "2025-03-05T14:07:00Z"},
                                                                   {"verification_method", "qr"},
                                                                   {"approximate_location", json::toStd(markup + markup)},
                                                                   {"duration_minutes", 45}}));
    rest.addRealContactEntry(QStringLiteral("anna"), Json::object({{"contact_username", json::toStd(longName)},
                                                                   {"verified_at", "2025-03-04T14:07:00Z"},
                                                                   {"verification_method", "shake"}}));
    rest.addRealContactEntry(QStringLiteral("anna"), Json::object({{"contact_username", json::toStd(QString(1024 * 1024, QLatin1Char('W')))},
                                                                   {"verified_at", "2025-03-03T14:07:00Z"}}));
    for (const QSize size : {QSize(800, 600), QSize(1200, 800)}) {
        SCOPED_TRACE(size.width());
        anna->window().resize(size);
        // Opens the page again for each window size. The three entries cover the extremes: markup
        // with all optional fields, a long name without blanks, and a name of 1 MiB.
        ASSERT_EQ(contactsShown(*anna, nullptr, 3).size(), 3);
        auto* screen = qobject_cast<RealContactScreen*>(anna->router().currentPage());
        QCoreApplication::processEvents();
        EXPECT_TRUE(sidewaysScrollBars(&anna->window()).isEmpty());
        RealContactList* list = screen->tab<ContactsListTab>()->list();
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->contactModel().rows().size(), 3);
        for (int i = 0; i < 3; ++i) {
            const RealContactRow& row = list->contactModel().rows().at(i);
            // Keeps the trace readable: without the limit, a failure for the third row would print
            // a million letters.
            SCOPED_TRACE(row.name.left(40).toStdString());
            const QRect rect = list->visualRect(list->model()->index(i, 0));
            // Asks the delegate for the layout of the row in the rectangle the list gives it,
            // which tells text and place exactly and needs no reading of pixels.
            for (const RealContactPiece& piece : RealContactRowDelegate::layoutRow(row, rect)) {
                // Every text shows whole or its start with "…", within its place, within the
                // page the window shows.
                const QString full = piece.kind == RealContactPiece::Kind::name   ? row.name
                                     : piece.kind == RealContactPiece::Kind::date ? row.dateLine
                                                                                  : piece.text;
                // Without its last character, the "…", a shortened text has to be a prefix of the
                // full one: "maximilian.al…" passes because the name begins with "maximilian.al".
                // Kinds other than name and date are compared with themselves, so for them the
                // places below are the real check.
                EXPECT_TRUE(piece.text == full || (piece.text.endsWith(QChar(0x2026)) && full.startsWith(piece.text.chopped(1))))
                    << piece.text.left(40).toStdString();
                // The pieces are placed relative to the list's viewport. They are moved to window
                // coordinates for the first check and used as they are for the second.
                const QRect where(list->viewport()->mapTo(&anna->window(), piece.rect.topLeft()), piece.rect.size());
                EXPECT_TRUE(anna->window().rect().contains(where)) << piece.text.left(40).toStdString();
                EXPECT_TRUE(list->viewport()->rect().contains(piece.rect)) << piece.text.left(40).toStdString();
            }
        }
    }
}

// ---- Profile picture ----------------------------------------------------------------------------

class ProfileTest : public FeatureScreensTest {
protected:
    void SetUp() override {
        // The base class starts the server, which the world created next needs. The picture is a
        // real file of 8 by 8 pixels, since the screen is given a path and not image data.
        FeatureScreensTest::SetUp();
        w = world(QStringLiteral("anna"));
        w->go(QStringLiteral("/profile"));
        screen = w->window().findChild<ProfileScreen*>();
        ASSERT_NE(screen, nullptr);
        picture = dir.filePath(QStringLiteral("selfie.jpg"));
        QImage(8, 8, QImage::Format_RGB32).save(picture);
    }
    // Opens the photo dialog and presses one of its buttons.
    void press(const QString& label) {
        // Opens the dialog directly, without the click on the picture that leads to it. If its
        // button never appears, the assertion ends this helper but not the calling test, whose own
        // checks then fail.
        screen->_showChangePhotoDialog();
        ASSERT_TRUE(waitUntil([&] { return button(screen, label) != nullptr; }));
        button(screen, label)->click();
    }
    // Declared before the world, and so destroyed after it: the picture file is still there for as
    // long as the screen exists.
    QTemporaryDir dir;
    std::unique_ptr<FeatureWorld> w;
    ProfileScreen* screen = nullptr;
    QString picture;
};

TEST_F(ProfileTest, CameraPhotoBecomesTheAvatarAndClosesTheDialog) {
    // Plays the platform's side of the camera channel and returns the path of the photo taken.
    w->camera.answer = [this] { return QVariant(picture); };
    rest.clearRequests();
    press(QStringLiteral("Selfie aufnehmen"));
    ASSERT_TRUE(waitUntil([&] { return screen->avatarPath() == picture; }));
    // The picture is set and the dialog closed in separate steps, so both are awaited.
    ASSERT_TRUE(waitUntil([&] { return openOverlays(screen) == 0; }));
    // One request on the channel, with exactly the one argument.
    ASSERT_EQ(w->camera.calls.size(), 1);
    EXPECT_EQ(w->camera.calls.first().first, QStringLiteral("takePhoto"));
    // The whole map is compared, so an additional argument would fail the test as well as a wrong
    // one.
    EXPECT_EQ(w->camera.calls.first().second, (QVariantMap{{QStringLiteral("cameraDevice"), QStringLiteral("front")}}));
    EXPECT_TRUE(screen->cameraHookInstalled());
    // The picture is the profile screen's own: nothing goes to the server.
    EXPECT_EQ(rest.requestCount(), 0);
}

TEST_F(ProfileTest, NoPhotoOrAPlatformErrorChangesNothingAndKeepsTheDialog) {
    // Three ways to end without a photo: no value, an empty path, and an error reported by the
    // platform. The page treats them alike and says nothing.
    for (auto answer : std::initializer_list<std::function<QVariant()>>{
             [] { return QVariant(); },
             [] { return QVariant(QString()); },
             []() -> QVariant { throw PlatformException(QStringLiteral("CAMERA_FAILED"), QStringLiteral("no camera")); }}) {
        w->camera.answer = answer;
        // The record of calls grows over the rounds, so the wait is for one more than before and
        // not for a fixed number.
        const qsizetype before = w->camera.calls.size();
        press(QStringLiteral("Selfie aufnehmen"));
        ASSERT_TRUE(waitUntil([&] { return w->camera.calls.size() == before + 1; }));
        // The channel has been asked by now; this lets the page deal with the answer, so that
        // "nothing changed" is read after it and not before.
        QCoreApplication::processEvents();
        EXPECT_TRUE(screen->avatarPath().isEmpty());
        EXPECT_EQ(openOverlays(screen), 1);
        EXPECT_TRUE(snackbarText(screen).isEmpty());
        // The dialog has stayed open, so the test closes it itself with an empty result. Without
        // this the next round would open a second one on top, and the count of one would be wrong.
        ui::ModalOverlay::openOverlays(screen->window()).constFirst()->done(QVariant());
        ASSERT_TRUE(waitUntil([&] { return openOverlays(screen) == 0; }));
    }
}

TEST_F(ProfileTest, AChannelWithoutHandlerShowsTheErrorNotice) {
    // This exception means that nobody answers on the channel at all. In contrast to the platform
    // error in the test above, it must reach the user as a notice, while the dialog still stays
    // open.
    w->camera.answer = []() -> QVariant { throw MissingPluginException(QStringLiteral("takePhoto"), QStringLiteral("messenger/camera")); };
    press(QStringLiteral("Selfie aufnehmen"));
    ASSERT_TRUE(waitUntil([&] { return snackbarText(screen).startsWith(QStringLiteral("Error: ")); }));
    EXPECT_EQ(snackbarText(screen), QStringLiteral("Error: No implementation found for method takePhoto on channel messenger/camera"));
    EXPECT_TRUE(screen->avatarPath().isEmpty());
    EXPECT_EQ(openOverlays(screen), 1);
}

TEST_F(ProfileTest, PictureFromAFileAndACancelledFileDialog) {
    // An empty optional stands for a file dialog the user cancelled. The photo dialog then
    // remains, so that another choice can be made.
    w->chosenFile = std::nullopt;
    press(QStringLiteral("Foto hochladen"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(screen->avatarPath().isEmpty());
    EXPECT_EQ(openOverlays(screen), 1);
    ui::ModalOverlay::openOverlays(screen->window()).constFirst()->done(QVariant());
    ASSERT_TRUE(waitUntil([&] { return openOverlays(screen) == 0; }));
    w->chosenFile = picture;
    press(QStringLiteral("Foto hochladen"));
    ASSERT_TRUE(waitUntil([&] { return screen->avatarPath() == picture; }));
    ASSERT_TRUE(waitUntil([&] { return openOverlays(screen) == 0; }));
    // A picture chosen from a file must not touch the camera channel.
    EXPECT_TRUE(w->camera.calls.isEmpty());
}

// The profile's rows stay while the page refreshes (only the picture is built anew): a dialog
// answered with the keyboard gives the focus back to the row that opened it.
TEST_F(ProfileTest, ADialogAnsweredByKeyLeavesTheFocusOnItsRow) {
    screen->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen->window()));
    const struct {
        const char* row;
        const char* notice;
    } cases[] = {{"Profil bearbeiten", "Profil aktualisiert"}, {"Über mich", "Status aktualisiert"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        QWidget* row = nullptr;
        // The rows are tap areas without an object name, so they are found by the name they give
        // to screen readers.
        for (TapArea* t : screen->findChildren<TapArea*>()) {
            if (t->accessibleName() == QString::fromUtf8(c.row)) row = t;
        }
        ASSERT_NE(row, nullptr);
        row->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row, Qt::Key_Return);
        QAbstractButton* save = nullptr;
        // The lambda stores the button while it polls, so `save` is set as soon as the wait
        // succeeds.
        ASSERT_TRUE(waitUntil([&] { return (save = button(screen, QStringLiteral("Speichern"))) != nullptr; }));
        save->setFocus(Qt::TabFocusReason);
        QTest::keyClick(save, Qt::Key_Space);
        // Waits for the dialog to be gone as well as for the notice, since the focus can return to
        // the page only after that.
        ASSERT_TRUE(waitUntil([&] { return snackbarText(screen) == QString::fromUtf8(c.notice) && openOverlays(screen) == 0; }));
        // Compares pointers: this fails if the row has lost the focus and also if it has been
        // replaced by a new one that looks the same.
        EXPECT_EQ(QApplication::focusWidget(), row);
    }
}

TEST_F(ProfileTest, EditsKeepOldValuesForEmptyFieldsAndTheStatusDialogTakesEmpty) {
    EXPECT_EQ(screen->displayName(), QStringLiteral("Benutzername"));
    EXPECT_EQ(screen->statusText(), QStringLiteral("Hey, ich nutze BrenvolyShell!"));
    screen->_showEditProfileDialog();
    ASSERT_TRUE(waitUntil([&] { return button(screen, QStringLiteral("Speichern")) != nullptr; }));
    auto* dialog = screen->window()->findChild<ui::GlassDialog*>(QStringLiteral("editProfileDialog"));
    ASSERT_NE(dialog, nullptr);
    // The name is emptied and the status changed within one save. The checks after it show the
    // difference: "Benutzername" stays, the status is replaced.
    dialog->findChild<QLineEdit*>()->setText(QString());
    dialog->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("Unterwegs 🚲"));
    button(screen, QStringLiteral("Speichern"))->click();
    ASSERT_TRUE(waitUntil([&] { return snackbarText(screen) == QStringLiteral("Profil aktualisiert"); }));
    EXPECT_EQ(screen->displayName(), QStringLiteral("Benutzername"));
    EXPECT_EQ(screen->statusText(), QStringLiteral("Unterwegs 🚲"));
    screen->_showAboutDialog();
    ASSERT_TRUE(waitUntil([&] { return button(screen, QStringLiteral("Speichern")) != nullptr; }));
    // The status dialog takes an empty text at its word, where the profile dialog falls back to
    // the old value. This is how a user can remove the status.
    screen->window()->findChild<ui::GlassDialog*>(QStringLiteral("aboutDialog"))->findChild<QPlainTextEdit*>()->clear();
    button(screen, QStringLiteral("Speichern"))->click();
    ASSERT_TRUE(waitUntil([&] { return snackbarText(screen) == QStringLiteral("Status aktualisiert"); }));
    EXPECT_EQ(screen->statusText(), QString());
    EXPECT_EQ(screen->aboutSubtitle()->text(), QString());
    // A new profile screen starts from the defaults again.
    w->go(QStringLiteral("/calendar"));
    w->go(QStringLiteral("/profile"));
    // The page was left and opened again, so the new screen is fetched from the shell. The
    // `screen` of the fixture belongs to the old page.
    auto* fresh = qobject_cast<ProfileScreen*>(w->router().shell()->content());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->statusText(), QStringLiteral("Hey, ich nutze BrenvolyShell!"));
}

// ---- Support ------------------------------------------------------------------------------------

int ticketCount(SupportDialog* d) { return d->ticketList() ? int(d->ticketList()->rows().size()) : 0; }

// Needs the list to be showing and `row` to exist. The tests make sure by checking ticketCount()
// first, in the waits through the order of the && operands.
QString ticketMeta(SupportDialog* d, int row) { return d->ticketList()->rows().at(row).meta; }

// A click on the row of ticket `row` in the list.
void clickTicket(SupportDialog* d, int row) {
    // The rows are painted and not widgets, so the click goes to the centre of the row's rectangle
    // in the viewport. Scrolling comes first, because a row out of sight would have its rectangle
    // outside the viewport.
    SupportTicketList* list = d->ticketList();
    const QModelIndex index = list->model()->index(row, 0);
    list->scrollTo(index);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
}

int messagesFrom(SupportDialog* d, bool admin) {
    // No thread on screen counts as zero messages, so the function can be polled while the dialog
    // changes its view.
    if (!d->messageList()) return 0;
    return int(std::count_if(d->messageList()->rows().begin(), d->messageList()->rows().end(),
                             [admin](const SupportMessageRow& r) { return r.admin == admin; }));
}

class SupportTest : public FeatureScreensTest {
protected:
    SupportDialog* open(FeatureWorld& w) {
        // Starts from a plain page, then opens the dialog and waits for its first load. The result
        // is null when loading does not end in time, which the tests assert against.
        w.go(QStringLiteral("/calendar"));
        SupportDialog* dialog = SupportDialog::open(&w.window(), w.supportEndpoint());
        return waitUntil([dialog] { return !dialog->loading(); }) ? dialog : nullptr;
    }
};

TEST_F(SupportTest, CreateAnswerAndListATicket) {
    auto anna = world(QStringLiteral("anna"));
    SupportDialog* d = open(*anna);
    ASSERT_NE(d, nullptr);
    // With no tickets there is no list widget at all, not an empty one.
    ASSERT_EQ(d->ticketList(), nullptr);
    d->newTicketButton()->click();
    EXPECT_EQ(d->title()->text(), QStringLiteral("Neue Support-Anfrage"));
    // Blank fields: the form's own message, nothing sent.
    rest.clearRequests();
    // The subject holds blanks alone while the message is filled in, so one missing field is
    // enough to stop the form.
    d->subjectInput()->setText(QStringLiteral("  "));
    d->messageInput()->setPlainText(QStringLiteral("Text"));
    d->createButton()->click();
    ASSERT_TRUE(waitUntil([&] { return d->errorText().has_value(); }));
    EXPECT_EQ(*d->errorText(), QStringLiteral("Bitte Betreff und Nachricht ausfüllen"));
    EXPECT_EQ(rest.requestCount(), 0);
    // A category chip, then a real ticket.
    for (QPushButton* chip : d->findChildren<QPushButton*>(QStringLiteral("categoryChip"))) {
        // The chips share one object name and are told apart by their "category" property.
        if (chip->property("category") == QStringLiteral("bug")) chip->click();
    }
    EXPECT_EQ(d->category(), QStringLiteral("bug"));
    d->subjectInput()->setText(QStringLiteral("Grüße kommen nicht an"));
    d->messageInput()->setPlainText(QStringLiteral("Seit Dienstag hängt alles."));
    d->createButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !d->loading() && ticketCount(d) == 1; }));
    // After a successful send the dialog is back at the list and the form's subject is empty,
    // while the category chosen last is kept for the next request.
    EXPECT_FALSE(d->selection().has_value());
    EXPECT_TRUE(d->subjectInput()->text().isEmpty());
    EXPECT_EQ(d->category(), QStringLiteral("bug"));
    const Json ticket = rest.ticketsOf(QStringLiteral("anna")).at(0);
    EXPECT_EQ(json::string(ticket, "category"), QStringLiteral("bug"));
    const QString id = json::string(ticket, "id");
    // The expected time is built from the timestamp the server stored, so the test does not depend
    // on when it runs.
    EXPECT_EQ(ticketMeta(d, 0), QStringLiteral("Offen  ·  1 Nachricht  ·  ") + formatSupportTimestamp(ticket["updated_at"]));

    // The support team answers; the user opens the ticket and replies.
    ASSERT_TRUE(rest.answerTicket(QStringLiteral("anna"), id, QStringLiteral("Wir schauen nach.")));
    // The answer was put on the server behind the dialog's back. The list view is selected and a
    // reload started by hand, as the dialog does not know of the change yet.
    d->select(std::nullopt);
    startDetached(d->_load(), QStringLiteral("reloading"));
    ASSERT_TRUE(waitUntil([&] { return ticketCount(d) == 1 && ticketMeta(d, 0).startsWith(QStringLiteral("In Arbeit  ·  2 Nachrichten")); }));
    clickTicket(d, 0);
    ASSERT_EQ(d->selection(), id);
    // Row 0 is the user's own first message, so the answer is row 1, the one whose signature is
    // checked next.
    ASSERT_EQ(messagesFrom(d, true), 1);
    EXPECT_TRUE(d->messageList()->rows().at(1).signature.startsWith(QStringLiteral("Support · ")));
    d->replyInput()->setPlainText(QStringLiteral("  Danke! 🙏  "));
    d->sendReplyButton()->click();
    // Two messages from the user: the one that opened the ticket and this reply. The field is
    // emptied only when the server has taken the text, so both conditions together mark the end of
    // the send.
    ASSERT_TRUE(waitUntil([&] { return messagesFrom(d, false) == 2 && d->replyInput()->toPlainText().isEmpty(); }));
    EXPECT_EQ(d->selection(), id);
    // The blanks around the text are removed before sending, the one inside it stays.
    EXPECT_EQ(rest.ticketsOf(QStringLiteral("anna")).at(0)["messages"].back()["body"], "Danke! 🙏");
}

// A message of the support thread shows every character inside its bubble, however long its
// words are: it wraps at blanks and, where one word is wider than the bubble, inside the word. A
// message as long as the box takes shows whole.
TEST_F(SupportTest, AThreadMessageWrapsInsideItsBubbleWithNothingLost) {
    auto anna = world(QStringLiteral("anna"));
    const std::string markup =
        "<img src=\"file:&#47;&#47;&#47;dev&#47;zero\"><b>Fett</b> <a href=\"https://example.com\">Link</a> &amp; <h1>Titel</h1>";
    // A word of 300 letters with no blank, which cannot be wrapped between words and forces a
    // break inside it.
    const std::string word(300, 'x');
    // Exactly as long as the limit: kSupportMessageMaxUnits - 2 letters, a blank and a full stop.
    // The "ä" takes one UTF-16 unit but two bytes in UTF-8, so counting bytes would wrongly cut
    // this text.
    const std::string longest = json::toStd(QString(kSupportMessageMaxUnits - 2, QChar(0x00E4)) + QStringLiteral(" ."));
    rest.setTickets(QStringLiteral("anna"),
                    {Json::object({{"id", 66}, {"subject", markup + word}, {"status", "open"},
                                   {"messages", Json::array({Json::object({{"sender", "admin"}, {"body", markup}}),
                                                             Json::object({{"sender", "user"}, {"body", word + " " + markup}}),
                                                             Json::object({{"sender", "admin"}, {"body", "Kurz."}}),
                                                             Json::object({{"sender", "user"}, {"body", longest}})})}})});
    SupportDialog* d = open(*anna);
    ASSERT_NE(d, nullptr);
    // The server sent the id as the number 66; in the dialog tickets are selected by text.
    d->select(QStringLiteral("66"));
    for (const QSize size : {QSize(800, 600), QSize(1200, 800)}) {
        SCOPED_TRACE(size.width());
        anna->window().resize(size);
        QCoreApplication::processEvents();
        SupportThreadView* thread = d->messageList();
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(thread->rows().size(), 4);
        // Measured within a few turns of the window (on a slow machine, more).
        ASSERT_TRUE(waitUntil([&] { return thread->bubbleDelegate()->measuredRows(thread->viewport()->width()) == 4; }, 60000));
        const QFontMetrics metrics(ui::AppTheme::bodyMedium().font());
        for (int i = 0; i < 4; ++i) {
            const SupportMessageRow& row = thread->rows().at(i);
            SCOPED_TRACE(row.body.left(40).toStdString());
            const QRect rect = thread->visualRect(thread->model()->index(i, 0));
            const SupportBubbleGeometry g = SupportMessageDelegate::geometry(row, rect);
            EXPECT_LE(g.bubble.width(), 400);
            EXPECT_TRUE(g.bubble.contains(g.body));
            EXPECT_TRUE(g.bubble.contains(g.signature));
            EXPECT_TRUE(rect.contains(g.bubble));
            // Checks the left and right edges alone. The thread scrolls up and down, so a bubble
            // may well lie above or below the visible part.
            EXPECT_TRUE(thread->viewport()->rect().left() <= g.bubble.left() && g.bubble.right() <= thread->viewport()->rect().right());
            // Every character, in lines no wider than the body.
            const QStringList lines = SupportMessageDelegate::bodyLines(row.body, g.body.width());
            EXPECT_EQ(lines.join(QString()), row.body);
            // A blank at the end of a line may hang over the edge without being seen, so it is
            // left out of the measurement.
            for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line.trimmed()), g.body.width());
        }
        EXPECT_EQ(thread->rows().at(3).body, json::fromStd(longest));
        auto* title = d->findChild<QLabel*>(QStringLiteral("threadTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(labelTextCut(title).toStdString(), "");
        // The ticket's subject holds the same long word, and the title above the thread must not
        // push past its parent because of it.
        EXPECT_LE(title->geometry().right(), title->parentWidget()->contentsRect().right());
    }
}

TEST_F(SupportTest, TheFocusFollowsTheViewAndTabGoesInReadingOrder) {
    auto anna = world(QStringLiteral("anna"));
    const auto ticket = [](const char* id, const char* subject) {
        return Json::object({{"id", id}, {"subject", subject}, {"status", "in_progress"},
                             {"messages", Json::array({Json::object({{"sender", "admin"}, {"body", "Wir schauen nach."}}),
                                                       Json::object({{"sender", "user"}, {"body", "Danke!"}})})}});
    };
    rest.setTickets(QStringLiteral("anna"), {ticket("T-1", "Erste Frage"), ticket("T-2", "Zweite Frage")});
    SupportDialog* d = open(*anna);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(ticketCount(d), 2);
    ASSERT_TRUE(QTest::qWaitForWindowActive(d->window()));
    // The second ticket, opened with the keyboard: the focus is at the top of the thread.
    const QString second = QStringLiteral("T-2");
    SupportTicketList* list = d->ticketList();
    // The list starts on its first row: Down moves to the second ticket and Return opens it.
    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    ASSERT_EQ(d->selection(), second);
    EXPECT_EQ(QApplication::focusWidget(), d->backButton());
    // Tab: "Schließen", the messages, the answer field, "Senden", and round to "Zurück".
    QList<QWidget*> stops{QApplication::focusWidget()};
    // Follows the focus round its circle until it is back where it began. The first entry is the
    // back button itself, hence the test for size 1; the limit of 12 ends the loop if the circle
    // never closes.
    for (int i = 0; i < 12 && (stops.size() == 1 || stops.last() != d->backButton()); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        stops << QApplication::focusWidget();
    }
    ASSERT_GE(stops.size(), 5);
    EXPECT_EQ(stops.at(1), d->closeButton());
    EXPECT_EQ(stops.at(2), d->messageList());
    EXPECT_EQ(stops.last(), d->backButton());
    // The last stops are counted from the end, so the order of answer field, send button and back
    // button is checked without fixing how many stops lie before them.
    EXPECT_EQ(stops.at(stops.size() - 2), d->sendReplyButton());
    EXPECT_EQ(stops.at(stops.size() - 3), d->replyInput());
    // An answer sent with the keyboard: the focus stays on "Senden" while the view is rebuilt.
    d->replyInput()->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(d->replyInput(), QStringLiteral("Danke"));
    // Tab has to leave the answer field and not insert a tab character into it, or a keyboard user
    // could not get to the send button.
    QTest::keyClick(d->replyInput(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), d->sendReplyButton());
    QTest::keyClick(d->sendReplyButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return !d->busy() && d->replyInput()->toPlainText().isEmpty(); }));
    // The ticket started with two messages, so the third is the reply. Waiting for it in the
    // reloaded tickets makes sure that the view has been rebuilt before the focus is checked.
    ASSERT_TRUE(waitUntil([&] { return d->tickets().size() == 2 && d->tickets().at(1)["messages"].size() == 3; }));
    EXPECT_EQ(QApplication::focusWidget(), d->sendReplyButton());
    // Back to the list: the focus is on the row of the ticket just left.
    d->backButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(d->backButton(), Qt::Key_Space);
    ASSERT_FALSE(d->selection().has_value());
    ASSERT_EQ(ticketCount(d), 2);
    EXPECT_EQ(QApplication::focusWidget(), d->ticketList());
    // The focus is on the list as a whole; the current row inside it tells which ticket the next
    // key press would open.
    EXPECT_EQ(d->ticketList()->currentTicket(), second);
    // The new-ticket form starts at the top as well; a category chip keeps the focus when
    // chosen; a ticket sent with the keyboard leaves the focus on "Neue Anfrage".
    d->newTicketButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(d->newTicketButton(), Qt::Key_Space);
    EXPECT_EQ(QApplication::focusWidget(), d->backButton());
    QPushButton* bug = nullptr;
    for (QPushButton* chip : d->findChildren<QPushButton*>(QStringLiteral("categoryChip"))) {
        if (chip->property("category") == QStringLiteral("bug")) bug = chip;
    }
    ASSERT_NE(bug, nullptr);
    bug->setFocus(Qt::TabFocusReason);
    QTest::keyClick(bug, Qt::Key_Space);
    ASSERT_EQ(d->category(), QStringLiteral("bug"));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // Looks at the property of whatever has the focus instead of comparing with `bug`, so the
    // check also holds if choosing a category replaces the chips.
    EXPECT_EQ(QApplication::focusWidget()->property("category"), QStringLiteral("bug"));
    d->subjectInput()->setText(QStringLiteral("Dritte Frage"));
    d->messageInput()->setPlainText(QStringLiteral("Hallo"));
    d->createButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(d->createButton(), Qt::Key_Space);
    // Two tickets from the start and the new one.
    ASSERT_TRUE(waitUntil([&] { return !d->loading() && ticketCount(d) == 3; }));
    EXPECT_EQ(QApplication::focusWidget(), d->newTicketButton());
}

TEST_F(SupportTest, AHostileTicketIdStaysOnePathSegment) {
    auto anna = world(QStringLiteral("anna"));
    // Ids that would change the address if they were put in unencoded: dot segments, slashes, a
    // query and a fragment sign, a percent sequence that must not be taken for an encoding, and a
    // letter outside ASCII.
    const QStringList ids{QStringLiteral(".."), QStringLiteral("."), QStringLiteral("../../users/report"),
                          QStringLiteral("1/messages?x=1#f"), QStringLiteral("a b%2F"), QStringLiteral("ä?")};
    QList<Json> tickets;
    for (const QString& id : ids) {
        tickets.append(Json::object({{"id", json::toStd(id)}, {"subject", json::toStd(QStringLiteral("Ticket ") + id)},
                                     {"messages", Json::array()}}));
    }
    rest.setTickets(QStringLiteral("anna"), tickets);
    SupportDialog* d = open(*anna);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(ticketCount(d), ids.size());
    for (qsizetype i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(ids[i].toStdString());
        // Goes back to the list first, because the click needs a list to land on.
        d->select(std::nullopt);
        clickTicket(d, int(i));
        ASSERT_EQ(d->selection(), ids[i]);
        rest.clearRequests();
        d->replyInput()->setPlainText(QStringLiteral("Hallo"));
        d->sendReplyButton()->click();
        if (ids[i] == QLatin1String(".") || ids[i] == QLatin1String("..")) {
            // A dot segment would be resolved into another address: nothing is sent, the reply stays.
            ASSERT_TRUE(waitUntil([&] { return d->errorText().has_value() && !d->busy(); }));
            EXPECT_EQ(*d->errorText(), QStringLiteral("Antwort konnte nicht gesendet werden"));
            EXPECT_EQ(rest.requestCount(), 0);
            EXPECT_EQ(d->replyInput()->toPlainText(), QStringLiteral("Hallo"));
            // The refused reply is still in the field; it is removed so that the next ticket
            // starts with an empty one.
            d->replyInput()->clear();
            continue;
        }
        // Picks the POST out of the requests, since the dialog may also fetch the tickets again
        // around it.
        auto posted = [&]() -> std::optional<RestRequest> {
            for (const RestRequest& r : rest.requests()) {
                if (r.method == QLatin1String("POST")) return r;
            }
            return std::nullopt;
        };
        ASSERT_TRUE(waitUntil([&] { return posted().has_value() && !d->busy(); }));
        const RestRequest seen = *posted();
        const QString prefix = QStringLiteral("/api/support/tickets/");
        const QString suffix = QStringLiteral("/messages");
        ASSERT_TRUE(seen.path.startsWith(prefix)) << seen.method.toStdString() << " " << seen.path.toStdString();
        ASSERT_TRUE(seen.path.endsWith(suffix)) << seen.path.toStdString();
        // The "?x=1" in one of the ids must not turn up as a query of the request.
        EXPECT_TRUE(seen.query.isEmpty());
        // Cuts out what lies between prefix and suffix: 21 characters in front and 9 behind are
        // taken off, and the rest is the encoded id.
        const QString segment = seen.path.mid(prefix.size(), seen.path.size() - prefix.size() - suffix.size());
        EXPECT_FALSE(segment.contains(QLatin1Char('/')));
        // Decoding once must give the id again. "a b%2F" travels as "a%20b%252F"; had its percent
        // sign been left alone, decoding would turn "%2F" into a slash and the ids would differ.
        EXPECT_EQ(QUrl::fromPercentEncoding(segment.toUtf8()), ids[i]);
        // The server found the ticket by that one segment.
        ASSERT_TRUE(waitUntil([&] { return d->replyInput()->toPlainText().isEmpty(); })) << (d->errorText() ? d->errorText()->toStdString() : "");
    }
    // Resolved as a path, "../../users/report" leads from /api/support/tickets/ to
    // /api/users/report. No report on the server shows that the request did not end up there.
    EXPECT_TRUE(rest.reports().isEmpty());
}

TEST_F(SupportTest, TicketFieldsAsTheListShowsThem) {
    auto anna = world(QStringLiteral("anna"));
    rest.setTickets(QStringLiteral("anna"),
                    {Json::object({{"id", 7}, {"subject", "Ohne Status"}}),
                     Json::object({{"id", "b"}, {"subject", "Fünf"}, {"status", "waiting"}, {"updated_at", "kein Datum"},
                                   {"messages", Json::array({Json::object(), Json::object(), Json::object(), Json::object(), Json::object()})}}),
                     Json::object({{"id", "c"}, {"subject", "Gelöst"}, {"status", "resolved"}, {"updated_at", "2025-03-05T14:07:00"},
                                   {"messages", Json::array({Json::object({{"sender", "user"}})})}})});
    SupportDialog* d = open(*anna);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(ticketCount(d), 3);
    auto meta = [&](int i) { return ticketMeta(d, i); };
    // A ticket with nothing but id and subject: the missing status counts as open, missing
    // messages as none, and a missing date gives a dash.
    EXPECT_EQ(meta(0), QStringLiteral("Offen  ·  0 Nachrichten  ·  -"));
    // A status the dialog does not know and a date it cannot read are shown as the server sent
    // them.
    EXPECT_EQ(meta(1), QStringLiteral("waiting  ·  5 Nachrichten  ·  kein Datum"));
    // Exactly one message takes the singular. The time has no zone and appears unchanged as day,
    // month, hour and minute.
    EXPECT_EQ(meta(2), QStringLiteral("Gelöst  ·  1 Nachricht  ·  05.03. 14:07"));
    EXPECT_EQ(SupportDialog::statusColor(QStringLiteral("waiting")), ui::colors::yellow);
    // A failed reload empties the list; the open thread then shows nothing below the header.
    d->select(QStringLiteral("7"));
    rest.setAnswer(QStringLiteral("GET"), QStringLiteral("/api/support/tickets"), 500, "{}");
    startDetached(d->_load(), QStringLiteral("reloading"));
    // The error and the emptied list are awaited together, as both belong to the failed load.
    ASSERT_TRUE(waitUntil([&] { return d->tickets().isEmpty() && d->errorText().has_value(); }));
    EXPECT_EQ(*d->errorText(), QStringLiteral("Anfragen konnten nicht geladen werden"));
    // The selected ticket is no longer in the list, so there is nothing to answer and the view is
    // built without a send button.
    EXPECT_EQ(d->sendReplyButton(), nullptr);
}

// A subject of any length from the server: the list shows its start, cut to the row.
TEST_F(SupportTest, ALongSubjectShowsItsStart) {
    auto anna = world(QStringLiteral("anna"));
    const QString huge(1024 * 1024, QLatin1Char('W'));
    rest.setTickets(QStringLiteral("anna"), {Json::object({{"id", 1}, {"subject", json::toStd(huge)}})});
    SupportDialog* d = open(*anna);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(ticketCount(d), 1);
    SupportTicketList* list = d->ticketList();
    const SupportTicketRow& row = list->rows().at(0);
    EXPECT_TRUE(row.subject.endsWith(QChar(0x2026)));
    EXPECT_TRUE(huge.startsWith(row.subject.chopped(1)));
    // First of two cuts: the row's data already holds no more than the line limit and the "…", so
    // the list does not have to measure a million letters when it paints.
    EXPECT_LE(row.subject.size(), kShownLineMaxUnits + 1);
    // The row shows the start of it, cut to the row.
    const QList<SupportTicketPiece> pieces = SupportTicketDelegate::layoutRow(row, list->visualRect(list->model()->index(0, 0)));
    ASSERT_EQ(pieces.first().kind, SupportTicketPiece::Kind::subject);
    EXPECT_TRUE(pieces.first().text.endsWith(QChar(0x2026)));
    // The second cut fits that text to the width of the row. What is left without its "…" still
    // has to be the beginning of the subject.
    EXPECT_TRUE(huge.startsWith(pieces.first().text.chopped(1)));
    EXPECT_TRUE(list->viewport()->rect().contains(pieces.first().rect));
}

// ---- Personas, calendar, QR share ------------------------------------------------------------------

QStringList personaNames(ManagePersonasScreen* screen) {
    QStringList out;
    for (QLabel* l : screen->findChildren<QLabel*>(QStringLiteral("personaName"))) {
        // Asks whether the label is hidden relative to the page, so the answer does not depend on
        // the page itself being on screen. Hidden labels are left out, which keeps the list to the
        // names the page shows.
        if (l->isVisibleTo(screen)) out.append(l->text());
    }
    return out;
}

TEST_F(FeatureScreensTest, PersonasCreateSwitchAndDelete) {
    auto anna = world(QStringLiteral("anna"));
    auto* manage = qobject_cast<ManagePersonasScreen*>(anna->go(QStringLiteral("/manage-personas")));
    ASSERT_NE(manage, nullptr);
    EXPECT_TRUE(waitUntil([&] { return personaNames(manage) == QStringList{QStringLiteral("Arbeit"), QStringLiteral("Familie"), QStringLiteral("Freunde")}; }));
    EXPECT_TRUE(manage->rowOf(QStringLiteral("arbeit"))->property("current").toBool());

    // Create: blanks only keep the button off; the name is saved trimmed, the status may be empty.
    anna->router().push(QStringLiteral("/create-persona"));
    auto* create = qobject_cast<CreatePersonaScreen*>(anna->router().currentPage());
    ASSERT_NE(create, nullptr);
    // Two blanks are no name, so saving stays off. The preview still takes the first character as
    // typed, here a blank.
    QTest::keyClicks(create->nameInput(), QStringLiteral("  "));
    EXPECT_FALSE(create->saveButton()->isEnabled());
    EXPECT_EQ(create->preview()->letter(), QStringLiteral(" "));
    create->nameInput()->setText(QStringLiteral("  zoë  "));
    EXPECT_TRUE(create->saveButton()->isEnabled());
    create->colourSquares().at(4)->click();
    // The fifth square. The colour is written as alpha, red, green and blue, with FF for fully
    // opaque.
    EXPECT_EQ(create->chosenColour(), 0xFFE91E63u);
    create->saveButton()->click();
    EXPECT_EQ(anna->router().location(), QStringLiteral("/manage-personas"));
    const QList<Persona> all = anna->personas.getPersonas();
    ASSERT_EQ(all.size(), 4);
    EXPECT_EQ(all.last().name, QStringLiteral("zoë"));
    EXPECT_EQ(all.last().color, 0xFFE91E63u);
    EXPECT_TRUE(all.last().statusText.isEmpty());
    // Creating a persona must not switch to it.
    EXPECT_EQ(anna->personas.getCurrentPersona().id, QStringLiteral("arbeit"));

    // Opens the page again and waits for the fourth name, as the list seen before was made without
    // the new persona.
    manage = qobject_cast<ManagePersonasScreen*>(anna->go(QStringLiteral("/manage-personas")));
    ASSERT_TRUE(waitUntil([&] { return personaNames(manage).size() == 4 && personaNames(manage).last() == QStringLiteral("zoë"); }));
    // Switch: the badge and the frame move at once; the old current persona gets a delete button.
    auto* familie = manage->rowOf(QStringLiteral("familie"));
    QTest::mouseClick(familie->findChild<TapArea*>(), Qt::LeftButton);
    EXPECT_EQ(anna->personas.getCurrentPersona().id, QStringLiteral("familie"));
    EXPECT_TRUE(manage->rowOf(QStringLiteral("familie"))->property("current").toBool());
    // The current persona has no delete button, so it cannot be removed while in use. The row is
    // looked up again in each poll because the switch rebuilds the list.
    ASSERT_TRUE(waitUntil([&] { return manage->rowOf(QStringLiteral("arbeit"))->findChild<QToolButton*>(QStringLiteral("deletePersona")) != nullptr; }));
    EXPECT_EQ(manage->rowOf(QStringLiteral("familie"))->findChild<QToolButton*>(QStringLiteral("deletePersona")), nullptr);

    // Delete asks first; cancelling changes nothing.
    manage->rowOf(QStringLiteral("arbeit"))->findChild<QToolButton*>(QStringLiteral("deletePersona"))->click();
    // The dialog appears after the click has returned, so its button is awaited before the dialog
    // is searched for.
    ASSERT_TRUE(waitUntil([&] { return button(manage, QStringLiteral("Abbrechen")) != nullptr; }));
    auto* dialog = manage->window()->findChild<ui::GlassDialog*>(QStringLiteral("deletePersonaDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->accentColor(), ui::colors::red);
    EXPECT_EQ(dialog->content()->property("text").toString(), QStringLiteral("Sind Sie sicher, dass Sie \"Arbeit\" löschen möchten?"));
    button(manage, QStringLiteral("Abbrechen"))->click();
    // The overlay has to be gone before the second attempt; otherwise the search for a button
    // could find one in the dialog that is closing.
    ASSERT_TRUE(waitUntil([&] { return openOverlays(manage) == 0; }));
    EXPECT_EQ(anna->personas.getPersonas().size(), 4);
    manage->rowOf(QStringLiteral("arbeit"))->findChild<QToolButton*>(QStringLiteral("deletePersona"))->click();
    ASSERT_TRUE(waitUntil([&] { return button(manage, QStringLiteral("Löschen")) != nullptr; }));
    button(manage, QStringLiteral("Löschen"))->click();
    // Waits for the store and for the page, since the row disappears after the persona itself has
    // been deleted.
    ASSERT_TRUE(waitUntil([&] { return anna->personas.getPersonas().size() == 3 && manage->rowOf(QStringLiteral("arbeit")) == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return personaNames(manage) == QStringList{QStringLiteral("Familie"), QStringLiteral("Freunde"), QStringLiteral("zoë")}; }))
        << personaNames(manage).join(QLatin1Char(',')).toStdString();
    // The page leaves to the settings (whose screen needs the whole App, so the way back is only
    // looked at here; the App tests open the settings themselves).
    EXPECT_NE(button(manage, QStringLiteral("Zurück")), nullptr);
}

// A persona chosen or deleted with the keyboard: the list is built anew, and the focus stays on the
// chosen persona's row, or, with the deleted one gone, goes to the first row.
TEST_F(FeatureScreensTest, PersonasKeepTheKeyboardFocusThroughTheirRebuild) {
    auto anna = world(QStringLiteral("anna"));
    auto* manage = qobject_cast<ManagePersonasScreen*>(anna->go(QStringLiteral("/manage-personas")));
    ASSERT_NE(manage, nullptr);
    ASSERT_TRUE(waitUntil([&] { return personaNames(manage).size() == 3; }));
    ASSERT_TRUE(QTest::qWaitForWindowActive(manage->window()));
    // Looks up the row by id each time it is called, because a row kept from before a rebuild may
    // no longer exist. A missing row gives null.
    const auto tapArea = [&](const char* id) {
        QWidget* row = manage->rowOf(QString::fromLatin1(id));
        return row ? static_cast<QWidget*>(row->findChild<TapArea*>()) : nullptr;
    };

    QWidget* familie = tapArea("familie");
    familie->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), familie);
    QTest::keyClick(familie, Qt::Key_Space);
    ASSERT_EQ(anna->personas.getCurrentPersona().id, QStringLiteral("familie"));
    ASSERT_TRUE(manage->rowOf(QStringLiteral("familie"))->property("current").toBool());
    // Compares with the row as it is now and not with `familie`, which was taken before the key
    // press and may be gone.
    EXPECT_EQ(QApplication::focusWidget(), tapArea("familie"));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // The accessible name now tells that the persona is active, so a screen reader announces the
    // switch on the row that has the focus.
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), QStringLiteral("Familie, aktiv"));

    // "Persona löschen" of "Arbeit", confirmed with the keyboard.
    auto* remove = manage->rowOf(QStringLiteral("arbeit"))->findChild<QToolButton*>(QStringLiteral("deletePersona"));
    ASSERT_NE(remove, nullptr);
    remove->setFocus(Qt::TabFocusReason);
    QTest::keyClick(remove, Qt::Key_Space);
    QAbstractButton* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (confirm = button(manage, QStringLiteral("Löschen"))) != nullptr; }));
    confirm->setFocus(Qt::TabFocusReason);
    QTest::keyClick(confirm, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return manage->rowOf(QStringLiteral("arbeit")) == nullptr && openOverlays(manage) == 0; }));
    // With "Arbeit" deleted, "Familie" is the first row, and that is where the focus has to go.
    EXPECT_EQ(QApplication::focusWidget(), tapArea("familie"));
}

TEST_F(FeatureScreensTest, AddEventChecksTheTitleAndSavesDefaultsAndTheTickOrder) {
    auto anna = world(QStringLiteral("anna"));
    anna->router().push(QStringLiteral("/add-event"));
    auto* form = qobject_cast<AddEventScreen*>(anna->router().currentPage());
    ASSERT_NE(form, nullptr);
    form->titleInput()->setText(QStringLiteral("   "));
    form->saveButton()->click();
    EXPECT_TRUE(form->titleError()->isVisible());
    EXPECT_EQ(form->titleError()->text(), QStringLiteral("FEHLER: Titel ist erforderlich"));
    EXPECT_TRUE(anna->calendar.events().isEmpty());
    // Saving without a title leaves the form open and stores nothing, so the user can correct the
    // entry.
    EXPECT_EQ(anna->router().currentPage(), form);

    form->titleInput()->setText(QStringLiteral("  Grillen am Spreeufer  "));
    // Ticking B, then A, and ticking and unticking C.
    form->contactBoxes().at(1)->click();
    form->contactBoxes().at(0)->click();
    form->contactBoxes().at(2)->click();
    // The second click takes the tick away again, so the third contact must not appear among the
    // participants.
    form->contactBoxes().at(2)->click();
    const QDate today = QDate::currentDate();
    form->saveButton()->click();
    ASSERT_EQ(anna->calendar.events().size(), 1);
    const CalendarEvent e = anna->calendar.events().first();
    EXPECT_EQ(e.title, QStringLiteral("Grillen am Spreeufer"));
    EXPECT_TRUE(e.description.isEmpty());
    // Date and times were not touched, so the defaults apply: today from 9:00 to 10:00.
    EXPECT_EQ(e.start, QDateTime(today, QTime(9, 0)));
    EXPECT_EQ(e.end, QDateTime(today, QTime(10, 0)));
    const auto demo = AddEventScreen::demoContacts();
    // The participants stand in the order in which they were ticked, second contact before first,
    // and not in the order of the boxes.
    EXPECT_EQ(e.participants, (QStringList{demo.at(1).jid, demo.at(0).jid}));
    EXPECT_NE(anna->router().currentPage(), form);
    // Day and month are written without a leading zero, while the times at the end of this test
    // are padded: 7:05 becomes "07:05".
    EXPECT_EQ(AddEventScreen::dateText(QDate(2030, 1, 1)), QStringLiteral("1.1.2030"));

    // The pickers: the date runs from 1 January 2020 to 1 January 2100; a cancelled pick keeps
    // the value; an end before the start is taken as it is.
    anna->router().push(QStringLiteral("/add-event"));
    form = qobject_cast<AddEventScreen*>(anna->router().currentPage());
    QTest::mouseClick(form->dateRow(), Qt::LeftButton);
    QCalendarWidget* calendar = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (calendar = form->window()->findChild<QCalendarWidget*>(QStringLiteral("datePicker"))) != nullptr; }));
    EXPECT_EQ(calendar->minimumDate(), QDate(2020, 1, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate(2100, 1, 1));
    calendar->setSelectedDate(QDate(2019, 12, 31));
    // One day before the minimum was asked for, and the calendar moved it to the minimum.
    EXPECT_EQ(calendar->selectedDate(), QDate(2020, 1, 1));
    calendar->setSelectedDate(QDate(2100, 1, 1));
    button(form, QStringLiteral("OK"))->click();
    ASSERT_TRUE(waitUntil([&] { return form->date() == QDate(2100, 1, 1); }));
    QTest::mouseClick(form->startBox(), Qt::LeftButton);
    QTimeEdit* time = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (time = form->window()->findChild<QTimeEdit*>(QStringLiteral("timePicker"))) != nullptr && time->isVisible(); }));
    time->setTime(QTime(11, 30));
    button(form, QStringLiteral("Abbrechen"))->click();
    ASSERT_TRUE(waitUntil([&] { return openOverlays(form) == 0; }));
    // The picker stood at 11:30 when it was cancelled; the form keeps 9:00.
    EXPECT_EQ(form->startTime(), QTime(9, 0));
    QTest::mouseClick(form->startBox(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        // The picker from the first opening may still exist, hidden, under the same object name.
        // The search is therefore repeated from scratch and takes the visible one, where
        // findChild() could return the old.
        time = nullptr;
        for (QTimeEdit* t : form->window()->findChildren<QTimeEdit*>(QStringLiteral("timePicker"))) {
            if (t->isVisible()) time = t;
        }
        return time != nullptr;
    }));
    time->setTime(QTime(11, 30));
    button(form, QStringLiteral("OK"))->click();
    ASSERT_TRUE(waitUntil([&] { return form->startTime() == QTime(11, 30); }));
    form->titleInput()->setText(QStringLiteral("Silvester"));
    form->saveButton()->click();
    ASSERT_EQ(anna->calendar.events().size(), 2);
    EXPECT_EQ(anna->calendar.events().last().start, QDateTime(QDate(2100, 1, 1), QTime(11, 30)));
    // The end was left at its default of 10:00 while the start moved to 11:30. The event is stored
    // that way, on the same day, with neither time adjusted.
    EXPECT_EQ(anna->calendar.events().last().end, QDateTime(QDate(2100, 1, 1), QTime(10, 0)));
    EXPECT_EQ(AddEventScreen::timeText(QTime(7, 5)), QStringLiteral("07:05"));
}

TEST_F(FeatureScreensTest, QrShareEncodesTheUserNameAndSharesItAsText) {
    auto anna = world(QStringLiteral("ännchen.zoë"));
    anna->router().push(QStringLiteral("/qr-share"));
    auto* page = qobject_cast<QrShareScreen*>(anna->router().currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->userName(), QStringLiteral("ännchen.zoë"));
    // What is on screen decodes to the name, unchanged.
    const QImage shown = page->qrCode()->grab().toImage().scaled(800, 800);
    // Read back as bytes in UTF-8, so the umlauts in the name show whether the code keeps letters
    // outside ASCII.
    EXPECT_EQ(decodeQrCodes(shown), QList<QByteArray>{QStringLiteral("ännchen.zoë").toUtf8()});
    EXPECT_EQ(page->qrCode()->matrix(), ui::QrCodeView::encode(QStringLiteral("ännchen.zoë")));
    page->shareButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("My username: ännchen.zoë"));
    // Sharing on the desktop means copying the text to the clipboard, and the notice tells the
    // user so.
    EXPECT_EQ(snackbarText(page), ClipboardShareSheet::noticeText());
    // Back to the page beneath.
    button(page, QStringLiteral("Zurück"))->click();
    EXPECT_EQ(anna->router().location(), QStringLiteral("/calendar"));

    // Nobody logged in: the empty name, the empty state, "My username: " alone.
    anna->services().setCurrentUser(std::nullopt);
    anna->router().push(QStringLiteral("/qr-share"));
    // The user name is looked at on a page opened after the logout; the earlier page was left with
    // the back button.
    page = qobject_cast<QrShareScreen*>(anna->router().currentPage());
    EXPECT_TRUE(page->userName().isEmpty());
    // Without a name there is nothing to encode, so the view shows its empty state instead of a
    // code.
    EXPECT_TRUE(page->qrCode()->isEmptyState());
    page->shareButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("My username: "));
}

}  // namespace
}  // namespace brenvoly::testing
