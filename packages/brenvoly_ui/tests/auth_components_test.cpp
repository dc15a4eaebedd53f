/*
 * Checks the sign-in widgets by building them for real, sending them Qt mouse, key and focus
 * events, and reading back their state, accessible names, geometry or painted pixels. Widgets that
 * react to focus, layout or visibility are put in a shown window first, and events are processed
 * before positions are measured. The recovery-code tests share one helper for card and window.
 * Clipboard contents and the pending clear are process-wide, so those tests set or wait for a
 * known state themselves before they compare.
 */
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QtMath>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "brenvoly_ui/auth/auth_card.h"
#include "brenvoly_ui/auth/auth_error_text.h"
#include "brenvoly_ui/auth/auth_grid_painter.h"
#include "brenvoly_ui/auth/auth_link.h"
#include "brenvoly_ui/auth/auth_primary_button.h"
#include "brenvoly_ui/auth/auth_scaffold.h"
#include "brenvoly_ui/auth/auth_text_field.h"
#include "brenvoly_ui/auth/quenz_signature.h"
#include "brenvoly_ui/auth/recovery_code_card.h"
#include "brenvoly_ui/common/snackbar.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "support/task_wait.h"
#include "support/ui/layout_rules.h"
#include "support/wait_until.h"

using namespace brenvoly::ui;
using namespace std::chrono_literals;
using brenvoly::testing::waitTask;
using brenvoly::testing::waitUntil;

// The marker is ">" followed by a space, and just its first occurrence is dropped, wherever it
// stands. So "> Weiter > Ende" keeps its second marker, "Los> geht's" loses two characters in the
// middle, and ">Anmelden" stays as it is because no space follows.
TEST(AuthPrimaryButtonTest, SpokenLabelDropsTheFirstPromptMarker) {
    struct Case { QString label; QString spoken; };
    for (const Case& c : {Case{QStringLiteral("> Anmelden"), QStringLiteral("Anmelden")},
                          Case{QStringLiteral("Anmelden"), QStringLiteral("Anmelden")},
                          Case{QStringLiteral("> Weiter > Ende"), QStringLiteral("Weiter > Ende")},
                          Case{QStringLiteral("Los> geht's"), QStringLiteral("Losgeht's")},
                          Case{QStringLiteral(">Anmelden"), QStringLiteral(">Anmelden")}}) {
        EXPECT_EQ(AuthPrimaryButton::spokenLabel(c.label), c.spoken) << c.label.toStdString();
    }
}

TEST(AuthPrimaryButtonTest, LoadingAndMissingActionStates) {
    int presses = 0;
    // The callback counts into a local, so a press that gets through while the button is disabled
    // shows up as a wrong count further down.
    AuthPrimaryButton button(QStringLiteral("> Anmelden"), QStringLiteral("Anmeldung läuft"), false, [&] { ++presses; });
    button.resize(300, 48);
    button.show();
    EXPECT_TRUE(button.isEnabled());
    EXPECT_TRUE(button.hasGlow());
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Anmelden"));
    EXPECT_GE(button.sizeHint().height(), 48);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(presses, 1);

    // Loading disables the button, removes its glow and swaps the accessible name for the loading
    // text. The mouse click and the direct click() below both have to leave the count at 1, since
    // Qt ignores either on a disabled button.
    button.setLoading(true);
    EXPECT_FALSE(button.isEnabled());
    EXPECT_FALSE(button.hasGlow());
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Anmeldung läuft"));
    QTest::mouseClick(&button, Qt::LeftButton);
    button.click();
    EXPECT_EQ(presses, 1);
    // The ring is drawn, the label is not: black pixels only near the centre.
    const QImage img = button.grab().toImage();
    // The sample lies 9 pixels left of the centre, at x = 141 for a width of 300, where the dark
    // ring passes.
    const QColor centreLeft = img.pixelColor(button.width() / 2 - 9, button.height() / 2);
    EXPECT_LT(centreLeft.lightness(), 60);
    // Both points lie well left of the ring. Equal colours there mean plain background, whereas a
    // glyph crossing just one of them would make them differ.
    EXPECT_EQ(img.pixelColor(40, button.height() / 2), img.pixelColor(10, button.height() / 2));

    // An empty callback counts as no action: the button is disabled and without glow although it
    // is not loading, and it keeps its normal label as its accessible name.
    AuthPrimaryButton noAction(QStringLiteral("Weiter"), QStringLiteral("…"), false, {});
    EXPECT_FALSE(noAction.isEnabled());
    EXPECT_FALSE(noAction.hasGlow());
    EXPECT_EQ(noAction.accessibleName(), QStringLiteral("Weiter"));
    EXPECT_EQ(noAction.label(), QStringLiteral("Weiter"));
}

TEST(AuthLinkTest, WithoutActionItIsGreyAndDisabled) {
    int taps = 0;
    AuthLink active(QStringLiteral("Konto erstellen"), [&] { ++taps; });
    AuthLink inactive(QStringLiteral("Konto erstellen"), {});
    active.show();
    inactive.show();
    // rgba() includes the alpha channel, so a half-transparent orange would fail here too.
    EXPECT_EQ(active.textColor().rgba(), colors::orange);
    EXPECT_EQ(inactive.textColor().rgba(), colors::grey);
    EXPECT_TRUE(active.isEnabled());
    EXPECT_FALSE(inactive.isEnabled());
    // Asks through Qt's accessibility interface, as a screen reader would: the inactive link must
    // still be reported as a button with its name, marked disabled, not vanish or turn into plain
    // text.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&inactive);
    ASSERT_TRUE(iface);
    EXPECT_EQ(iface->role(), QAccessible::Button);
    EXPECT_TRUE(iface->state().disabled);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Konto erstellen"));
    QTest::mouseClick(&active, Qt::LeftButton);
    QTest::mouseClick(&inactive, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

TEST(AuthErrorTextTest, AnnouncedAsALiveRegionWhenShownOrChanged) {
    // The platform's accessibility bridge is not running headless; the widget reports each
    // alert it sends to it.
    QWidget host;
    auto* error = new AuthErrorText(QStringLiteral("Passwort falsch"), &host);
    // The spy is connected after construction, so it records what happens from here on. Showing
    // the host also shows the child label, and that is what triggers the first announcement.
    QSignalSpy announced(error, &AuthErrorText::announced);
    EXPECT_EQ(error->text(), QStringLiteral("! Passwort falsch"));
    EXPECT_EQ(error->accessibleName(), QStringLiteral("Fehler: Passwort falsch"));
    EXPECT_EQ(error->palette().color(QPalette::WindowText).rgba(), colors::red);
    EXPECT_TRUE(error->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(announced.size(), 0);  // not shown yet
    host.show();
    // The count is asserted before at(0) is read, because indexing an empty spy would be out of
    // range.
    ASSERT_EQ(announced.size(), 1);
    EXPECT_EQ(announced.at(0).at(0).toString(), QStringLiteral("Fehler: Passwort falsch"));
    error->setMessage(QStringLiteral("Server nicht erreichbar"));
    ASSERT_EQ(announced.size(), 2);
    EXPECT_EQ(announced.at(1).at(0).toString(), QStringLiteral("Fehler: Server nicht erreichbar"));
    EXPECT_EQ(error->accessibleName(), QStringLiteral("Fehler: Server nicht erreichbar"));
    error->setMessage(QStringLiteral("Server nicht erreichbar"));  // unchanged: no new announcement
    EXPECT_EQ(announced.size(), 2);
    error->hide();
    error->setMessage(QStringLiteral("versteckt"));  // hidden: nothing to announce
    EXPECT_EQ(announced.size(), 2);
    // The message set while hidden was stored silently, and showing the label announces once more.
    // That makes three: first show, changed text, second show.
    error->show();
    EXPECT_EQ(announced.size(), 3);
}

TEST(AuthTextFieldTest, ObscuredFieldNeverCopiesOrCuts) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    AuthTextField field({.label = QStringLiteral("Passwort"),
                         .semanticLabel = QStringLiteral("Passwort eingeben"),
                         .obscure = true});
    field.show();
    QLineEdit* edit = field.lineEdit();
    edit->setText(QStringLiteral("geheim-Ä1"));
    edit->setFocus();
    // "geheim-Ä1" has nine characters, the umlaut counting as one, hence nine bullets.
    EXPECT_EQ(edit->displayText(), QString(9, QChar(0x2022)));  // "•" for every character
    EXPECT_EQ(edit->accessibleName(), QStringLiteral("Passwort eingeben"));
    EXPECT_FALSE(edit->dragEnabled());

    // "vorher" is a marker text: if it is still on the clipboard after all the attempts, none of
    // them wrote to it. The field's text is compared as well, because a cut could delete the
    // password even without copying it.
    clipboard->setText(QStringLiteral("vorher"));
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_X, Qt::ControlModifier);
    // Ctrl+Insert and Shift+Delete are the older shortcuts for copy and cut, so blocking Ctrl+C
    // and Ctrl+X alone would not be enough.
    QTest::keyClick(edit, Qt::Key_Insert, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete, Qt::ShiftModifier);
    edit->selectAll();
    // A direct call goes past the key handling. QLineEdit::copy() itself writes to the clipboard
    // only in the Normal echo mode.
    edit->copy();
    EXPECT_EQ(clipboard->text(), QStringLiteral("vorher"));
    EXPECT_EQ(edit->text(), QStringLiteral("geheim-Ä1"));

    // Shown, the text can be selected and copied.
    field.setObscured(false);
    EXPECT_EQ(edit->displayText(), QStringLiteral("geheim-Ä1"));
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("geheim-Ä1"));
    // Hidden again: copying is refused again.
    field.setObscured(true);
    // The clipboard still holds the password from the permitted copy above, so a new marker is
    // needed; without it a refused copy and a successful one would look the same.
    clipboard->setText(QStringLiteral("danach"));
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("danach"));
}

// The label stays inside the input, beside the end element, resting and floating: whole, or its
// start with "…" when the field is too narrow for it.
TEST(AuthTextFieldTest, LabelShowsWholeOrElidedWithinTheInput) {
    const QString label = QStringLiteral("Neues Passwort bestätigen");
    // Two suffix variants, three widths and two label positions give twelve combinations. The host
    // lives on the stack of the inner loop and owns the widgets in its layout, so a fresh field is
    // built for each width.
    for (const bool withSuffix : {false, true}) {
        for (const int width : {400, 288, 200}) {
            SCOPED_TRACE(QStringLiteral("%1 px, end element %2").arg(width).arg(withSuffix).toStdString());
            QWidget host;
            auto* column = new QVBoxLayout(&host);
            auto* suffix = withSuffix ? new QPushButton(QStringLiteral("x")) : nullptr;
            auto* field = new AuthTextField({.label = label, .prefixIcon = AppIcon::Lock,
                                             .semanticLabel = label, .obscure = true, .suffix = suffix});
            column->addWidget(field);
            column->addWidget(new QLineEdit);  // somewhere else for the focus to go
            host.resize(width, 200);
            host.show();
            QApplication::processEvents();
            QLabel* caption = nullptr;
            // The caption is found as the direct child label that has text. Labels without text
            // are passed over, and so are labels nested deeper in the field.
            for (QLabel* l : field->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
                if (!l->text().isEmpty()) caption = l;
            }
            ASSERT_NE(caption, nullptr);
            for (const bool floating : {false, true}) {
                if (floating) {
                    field->lineEdit()->setFocus();
                } else {
                    // The plain line edit was added to the host last, so it is the last one found.
                    // Focusing it leaves the empty field unfocused, which lets its label rest.
                    host.findChildren<QLineEdit*>().last()->setFocus();
                }
                QApplication::processEvents();
                ASSERT_EQ(field->labelFloats(), floating);
                EXPECT_TRUE(brenvoly::testing::shownWholeOrElided(caption->text(), label));
                const QRect edit = field->lineEdit()->geometry();
                // Measures where the drawn text ends, not where the label widget ends, since the
                // widget may be wider than its text.
                const int textEnd = caption->x() + QFontMetrics(caption->font()).horizontalAdvance(caption->text());
                EXPECT_GE(caption->x(), edit.left());
                // QRect::right() is left + width - 1, so the exclusive edge is one further. An
                // input at x = 40 with width 200 has right() = 239, and its text may end at 240.
                EXPECT_LE(textEnd, edit.right() + 1);
                // At 400 pixels the whole label must fit even beside the suffix, so an elision
                // that starts too early is caught as well.
                if (width == 400) {
                    EXPECT_EQ(caption->text(), label);
                }
            }
        }
    }
}

TEST(AuthTextFieldTest, SubmitFocusAndFloatingLabel) {
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    QString submitted;
    auto* first = new AuthTextField({.label = QStringLiteral("Benutzername"),
                                     .semanticLabel = QStringLiteral("Benutzername eingeben"),
                                     .textInputAction = TextInputAction::Next,
                                     .onSubmitted = [&](const QString& t) { submitted = t; }});
    auto* second = new AuthTextField({.label = QStringLiteral("Passwort"),
                                      .semanticLabel = QStringLiteral("Passwort eingeben"),
                                      .obscure = true});
    layout->addWidget(first);
    layout->addWidget(second);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Focus goes to the second field first, so that the first one is known to be empty and
    // unfocused when its resting label is checked.
    second->lineEdit()->setFocus();
    EXPECT_FALSE(first->labelFloats());
    first->lineEdit()->setFocus();
    EXPECT_TRUE(first->labelFloats());
    for (QChar c : QStringLiteral("jürgen")) {
        // The character travels as the text of the key event, with Key_unknown as its code,
        // because the char form of keyClick() covers ASCII and not "ü".
        QTest::sendKeyEvent(QTest::Click, first->lineEdit(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    // With the action Next, Return does two things: it passes the text to onSubmitted and moves
    // the focus to the following field.
    QTest::keyClick(first->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(submitted, QStringLiteral("jürgen"));
    EXPECT_EQ(QApplication::focusWidget(), second->lineEdit());
    EXPECT_TRUE(first->labelFloats());  // not empty

    first->setFieldEnabled(false);
    EXPECT_FALSE(first->lineEdit()->isEnabled());
}

TEST(AuthScaffoldTest, NarrowWindowAndScrolling) {
    auto* card = new AuthCard(QStringLiteral("// Anmelden"), {new QLabel(QStringLiteral("Formular"))});
    auto* back = new QPushButton(QStringLiteral("Zurück"));
    // The scaffold takes the card and the back button into its widget tree. mapTo() below depends
    // on that, as it needs an ancestor of the calling widget.
    AuthScaffold scaffold(QStringLiteral("brenvoly Anmeldung"), QStringLiteral("// E2E-verschlüsselt"), card, back);
    EXPECT_EQ(scaffold.accessibleName(), QStringLiteral("brenvoly Anmeldung"));
    scaffold.resize(320, 400);
    scaffold.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scaffold));
    QCoreApplication::processEvents();
    // At 320 pixels the column may give up at most 20 pixels to margins and must not stick out of
    // the window.
    EXPECT_LE(scaffold.column()->width(), 320);
    EXPECT_GE(scaffold.column()->width(), 300);
    // Lower than the content: it scrolls, with the logo first.
    EXPECT_GT(scaffold.scrollArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(scaffold.scrollArea()->verticalScrollBar()->value(), 0);
    EXPECT_LT(scaffold.logo()->mapTo(&scaffold, QPoint()).y(), card->mapTo(&scaffold, QPoint()).y());
    EXPECT_EQ(back->pos(), QPoint(8, 8));
    // Wide: the column is at most 400 px and centred.
    scaffold.resize(1000, 1200);
    QCoreApplication::processEvents();
    EXPECT_EQ(scaffold.column()->width(), AuthScaffold::kMaxColumnWidth);
    // A centred 400-pixel column in a 1000-pixel window starts at 300, which puts its middle at
    // 500. The tolerance of 8 leaves room for a small shift, such as one from a scroll bar.
    const int mid = scaffold.column()->mapTo(&scaffold, QPoint(scaffold.column()->width() / 2, 0)).x();
    EXPECT_NEAR(mid, 500, 8);
}

TEST(AuthGridPainterTest, LinesEvery28Pixels) {
    QImage img(60, 60, QImage::Format_ARGB32);
    img.fill(Qt::black);
    {
        // The painter has its own scope so that it has finished with the image before pixels are
        // read.
        QPainter p(&img);
        AuthGridPainter::paint(p, img.size());
    }
    const QColor bg(Qt::black);
    // Row 13 lies between the horizontal lines at 0 and 28, so a changed pixel there belongs to a
    // vertical line. The 60-pixel image holds the multiples 0, 28 and 56, and the neighbours 27,
    // 29 and 57 show that a line is one pixel wide.
    for (int x : {0, 28, 56}) {
        EXPECT_NE(img.pixelColor(x, 13), bg) << x;
    }
    for (int x : {1, 14, 27, 29, 57}) {
        EXPECT_EQ(img.pixelColor(x, 13), bg) << x;
    }
    EXPECT_NE(img.pixelColor(13, 28), bg);
    EXPECT_EQ(img.pixelColor(13, 27), bg);
}

TEST(QuenzSignatureTest, ScreenReadersHearLiebe) {
    QuenzSignature s;
    EXPECT_EQ(s.accessibleName(), QStringLiteral("made mit Liebe aus der Quenz"));
    EXPECT_TRUE(s.text().contains(QStringLiteral("♥")));
    // The heart is drawn in the text's orange (not as a red colour emoji), the rest in grey.
    s.adjustSize();
    const QImage img = s.grab().toImage();
    int orange = 0;
    int red = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // The green ranges of the two tests do not overlap (81 to 129 here, below 60 for red),
            // so a pixel is counted for one colour at most. Blended edge pixels may match neither,
            // which is why a few solid orange ones suffice.
            orange += (c.red() > 200 && c.green() > 80 && c.green() < 130 && c.blue() < 40) ? 1 : 0;
            red += (c.red() > 180 && c.green() < 60 && c.blue() < 80) ? 1 : 0;
        }
    }
    EXPECT_GT(orange, 3);
    EXPECT_EQ(red, 0);
}

namespace {
// Puts a card with the code "AB-12" into the window and shows it, since isVisible() and the mouse
// events need a shown window. The window owns the card through its layout. The callback writes
// through the pointer, so the counter must be alive whenever the button is pressed. The default
// delay of 60 seconds keeps the clipboard clearing away from tests that do not wait for it.
RecoveryCodeCard* makeCard(QWidget* window, int* continues, std::chrono::milliseconds clearDelay = 60s) {
    auto* layout = new QVBoxLayout(window);
    auto* card = new RecoveryCodeCard({.code = QStringLiteral("AB-12"),
                                       .continueLabel = QStringLiteral("Weiter"),
                                       .continueLoadingLabel = QStringLiteral("Bitte warten"),
                                       .onContinue = [continues] { ++*continues; },
                                       .clipboardClearDelay = clearDelay});
    layout->addWidget(card);
    window->resize(420, 640);
    window->show();
    return card;
}
}  // namespace

TEST(RecoveryCodeCardTest, ContinueNeedsTheTickAndNoBusyState) {
    QWidget window;
    int continues = 0;
    RecoveryCodeCard* card = makeCard(&window, &continues);
    EXPECT_EQ(card->titleLabel()->text(), QStringLiteral("// Wiederherstellungs-Code"));
    EXPECT_FALSE(card->continueButton()->isEnabled());
    QTest::mouseClick(card->continueButton(), Qt::LeftButton);
    EXPECT_EQ(continues, 0);

    // A press on its text ticks it, as one on the box does.
    QTest::mouseClick(card->confirmationText(), Qt::LeftButton, {}, QPoint(card->confirmationText()->width() - 20, 10));
    // The click landed 20 pixels before the right end of the text, so the far end reacts too, not
    // just the part beside the box.
    EXPECT_TRUE(card->isConfirmed());
    EXPECT_TRUE(card->continueButton()->isEnabled());
    QTest::mouseClick(card->continueButton(), Qt::LeftButton);
    EXPECT_EQ(continues, 1);

    card->setBusy(true);
    EXPECT_FALSE(card->continueButton()->isEnabled());
    EXPECT_TRUE(card->continueButton()->isLoading());
    EXPECT_EQ(card->continueButton()->accessibleName(), QStringLiteral("Bitte warten"));
    // While busy, a click on the box must change neither the card's own state nor the visible
    // tick; both are checked because they could drift apart.
    QTest::mouseClick(card->confirmation(), Qt::LeftButton);
    EXPECT_TRUE(card->isConfirmed());  // the tick no longer changes
    EXPECT_TRUE(card->confirmation()->isChecked());
    card->setBusy(false);
    // Once busy ends the box reacts again. This click removes the tick, and the continue button
    // locks with it.
    QTest::mouseClick(card->confirmation(), Qt::LeftButton);
    EXPECT_FALSE(card->isConfirmed());
    EXPECT_FALSE(card->continueButton()->isEnabled());

    EXPECT_FALSE(card->errorText()->isVisible());
    card->setError(QStringLiteral("Server nicht erreichbar"));
    EXPECT_TRUE(card->errorText()->isVisible());
    EXPECT_EQ(card->errorText()->accessibleName(), QStringLiteral("Fehler: Server nicht erreichbar"));
}

// In the sign-in frame of a narrow window every text of the card shows whole: the warning
// and the confirmation wrap, none is cut.
TEST(RecoveryCodeCardTest, TextsWrapAndShowWholeInANarrowWindow) {
    for (const int width : {800, 840, 1200}) {
        SCOPED_TRACE(width);
        auto* card = new RecoveryCodeCard({.code = QStringLiteral("442B3816EA024438"),
                                           .continueLabel = QStringLiteral("Weiter"),
                                           .continueLoadingLabel = QStringLiteral("Bitte warten"),
                                           .onContinue = [] {}});
        AuthScaffold frame(QStringLiteral("brenvoly Registrierung"), QStringLiteral("// E2E-verschlüsselt"), card);
        frame.resize(width, 900);
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        QCoreApplication::processEvents();
        for (QLabel* label : card->findChildren<QLabel*>()) {
            // Hidden labels, such as an unset error, have no meaningful size to check, and empty
            // ones nothing to cut.
            if (!label->isVisible() || label->text().isEmpty()) continue;
            SCOPED_TRACE(label->text().left(40).toStdString());
            const QRect inside = label->contentsRect();
            int needed = 0;
            // Rich text is laid out by a text document and plain text by font metrics, so the
            // height needed is computed in the way that fits the label's text.
            if (Qt::mightBeRichText(label->text()) && label->textFormat() != Qt::PlainText) {
                QTextDocument doc;
                doc.setDefaultFont(label->font());
                // A QTextDocument has a margin of 4 pixels by default, which would add 8 to the
                // height needed.
                doc.setDocumentMargin(0);
                doc.setHtml(label->text());
                doc.setTextWidth(inside.width());
                needed = qCeil(doc.size().height());
            } else {
                // Without word wrap the text stays on one line and shows a lack of space in its
                // width, not its height. With wrap, a single word longer than the line can still
                // stick out, so the width is compared in both cases.
                const int flags = label->wordWrap() ? Qt::TextWordWrap : 0;
                needed = label->fontMetrics().boundingRect(inside, flags, label->text()).height();
                EXPECT_LE(label->fontMetrics().boundingRect(inside, flags, label->text()).width(), inside.width());
            }
            EXPECT_GE(inside.height(), needed);
        }
        for (QAbstractButton* button : card->findChildren<QAbstractButton*>()) {
            if (!button->isVisible()) continue;
            SCOPED_TRACE(button->accessibleName().toStdString());
            EXPECT_GE(button->width(), button->minimumSizeHint().width());
            EXPECT_LE(button->mapTo(card, QPoint(button->width(), 0)).x(), card->width());
        }
    }
}

// The spoken form puts a space between the characters, turning "AB-12" into "A B - 1 2", so that a
// screen reader spells the code instead of reading it as a word. An empty code leaves just the
// introduction with its trailing space.
TEST(RecoveryCodeCardTest, CodeIsReadCharacterByCharacter) {
    EXPECT_EQ(RecoveryCodeCard::spokenCode(QStringLiteral("AB-12")),
              QStringLiteral("Dein Wiederherstellungs-Code: A B - 1 2"));
    EXPECT_EQ(RecoveryCodeCard::spokenCode(QString()), QStringLiteral("Dein Wiederherstellungs-Code: "));
    QWidget window;
    int continues = 0;
    RecoveryCodeCard* card = makeCard(&window, &continues);
    EXPECT_EQ(card->codeBox()->accessibleName(), QStringLiteral("Dein Wiederherstellungs-Code: A B - 1 2"));
    EXPECT_TRUE(card->codeBox()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(card->copyButton()->accessibleName(), QStringLiteral("Code kopieren"));
}

TEST(RecoveryCodeCardTest, CopyShowsTheSnackbarEachTimeAndTheClipboardIsClearedLater) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Old text on the clipboard proves that the later "AB-12" came from this copy.
    clipboard->setText(QStringLiteral("alt"));
    QWidget window;
    int continues = 0;
    RecoveryCodeCard* card = makeCard(&window, &continues, 80ms);
    EXPECT_EQ(card->copyButton()->text(), QStringLiteral("Kopieren"));

    QTest::mouseClick(card->copyButton(), Qt::LeftButton);
    // The press only starts the copy, so the test waits for the card to report it before it looks
    // at the clipboard and the button text.
    ASSERT_TRUE(waitUntil([&] { return card->isCopied(); }));
    EXPECT_EQ(clipboard->text(), QStringLiteral("AB-12"));
    EXPECT_EQ(card->copyButton()->text(), QStringLiteral("Kopiert"));
    // A QPointer becomes null when its snackbar is deleted, so the comparison with the second one
    // stays valid even if the first is gone by then.
    QPointer<Snackbar> first = Snackbar::current(&window);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text(), QStringLiteral("Wiederherstellungs-Code kopiert"));

    waitTask(card->copy(), 5s);
    QPointer<Snackbar> second = Snackbar::current(&window);
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);  // shown again
    EXPECT_EQ(card->copyButton()->text(), QStringLiteral("Kopiert"));

    // The code leaves the clipboard after the (injected) delay.
    EXPECT_TRUE(SensitiveClipboard::clearPending());
    ASSERT_TRUE(waitUntil([&] { return clipboard->text().isEmpty(); }));
    EXPECT_FALSE(SensitiveClipboard::clearPending());
}

TEST(RecoveryCodeCardTest, ClearingLeavesOtherClipboardTextAndOutlivesTheCard) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    {
        QWidget window;
        int continues = 0;
        RecoveryCodeCard* card = makeCard(&window, &continues, 60ms);
        waitTask(card->copy(), 5s);
        EXPECT_EQ(clipboard->text(), QStringLiteral("AB-12"));
    }  // the card is gone; the clearing still happens
    // Waits for the clearing to finish, not for an empty clipboard. The pending state is static
    // and can therefore be asked after the card has been destroyed.
    ASSERT_TRUE(waitUntil([&] { return !SensitiveClipboard::clearPending(); }));
    EXPECT_TRUE(clipboard->text().isEmpty());

    // Something else copied meanwhile stays.
    QWidget window;
    int continues = 0;
    RecoveryCodeCard* card = makeCard(&window, &continues, 60ms);
    waitTask(card->copy(), 5s);
    // Replaces the code before the 60 ms are over. The clearing still runs and stops being
    // pending, but it must leave text that is no longer the copied code.
    clipboard->setText(QStringLiteral("eigener Text"));
    ASSERT_TRUE(waitUntil([&] { return !SensitiveClipboard::clearPending(); }));
    EXPECT_EQ(clipboard->text(), QStringLiteral("eigener Text"));
}
