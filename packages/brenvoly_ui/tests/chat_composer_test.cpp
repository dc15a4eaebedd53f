// The composer with real keys and clicks: Enter rules, trimming, vapor mode, a text kept until
// its message is, drafts through the controller, and the recording flow against a fake recorder.
#include "brenvoly_ui/chat/chat_composer.h"
#include "brenvoly_ui/chat/chat_icon_button.h"
#include "brenvoly_ui/chat/reply_preview.h"
#include "brenvoly_ui/chat/vapor_bar.h"
#include "brenvoly_ui/chat/voice_recorder.h"
#include "chat_test_messages.h"
#include "fake_voice_recorder.h"

#include <QAccessible>
#include <QApplication>
#include <QWheelEvent>
#include <cmath>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QPushButton>

#include "brenvoly_ui/common/modal_overlay.h"
#include <QTest>
#include <gtest/gtest.h>

#include "shared/util/signal_wait.h"
#include "support/ui/layout_rules.h"
#include "support/wait_until.h"

namespace brenvoly {
namespace {

using namespace std::chrono_literals;

struct Fixture {
    FakeRecorder recorder;
    ChatComposerController controller;
    QStringList sent;
    // The answer each send gets: kept (the default) or not; with `answerLater` it waits until
    // `answer` is called.
    bool keep = true;
    bool answerLater = false;
    std::unique_ptr<QObject> answered = std::make_unique<QObject>();
    std::optional<bool> answer_;
    QList<std::pair<QByteArray, int>> voices;
    QStringList vaporReports;
    int edits = 0;
    int cancelReply = 0;
    std::unique_ptr<ChatComposer> composer;

    Fixture() {
        ChatComposerCallbacks cb;
        cb.onSendText = [this](QString t) -> QCoro::Task<bool> {
            sent << t;
            if (!answerLater) co_return keep;
            answer_.reset();
            co_await waitForSignal(answered.get(), &QObject::objectNameChanged);
            co_return *answer_;
        };
        cb.onSendVoice = [this](const QByteArray& b, int s) { voices.append({b, s}); };
        cb.onVaporModeChanged = [this](bool on, std::optional<VaporTimer> t) {
            vaporReports << QStringLiteral("%1:%2").arg(on ? "on" : "off", t ? t->name() : "none");
        };
        cb.onTextChanged = [this] { ++edits; };
        cb.onCancelReply = [this] { ++cancelReply; };
        composer = std::make_unique<ChatComposer>(&recorder, &controller, cb);
        composer->setPeerJid(testmsg::peer);
        composer->resize(600, 160);
        composer->show();
    }
    QPlainTextEdit* field() { return composer->textField(); }
    // Answers the pending send.
    void answer(bool kept) {
        answer_ = kept;
        answered->setObjectName(answered->objectName() + QLatin1Char('x'));
    }
    void type(const QString& text) {
        for (const QChar c : text) {
            if (c == QLatin1Char('\n')) {
                QTest::keyClick(field(), Qt::Key_Return, Qt::NoModifier);
            } else {
                QTest::sendKeyEvent(QTest::Click, field(), Qt::Key_unknown, QString(c), Qt::NoModifier);
            }
        }
    }
};

TEST(ChatComposer, EnterRulesUnderBothPreferences) {
    struct Case {
        const char* name;
        bool enterSends;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QStringList sent;
        QString remaining;
    } cases[] = {
        {"enter sends", true, Qt::Key_Return, Qt::NoModifier, {"Grüße"}, ""},
        {"enter sends, shift too", true, Qt::Key_Return, Qt::ShiftModifier, {"Grüße"}, ""},
        {"enter sends, keypad enter too", true, Qt::Key_Enter, Qt::KeypadModifier, {"Grüße"}, ""},
        {"line break: enter breaks", false, Qt::Key_Return, Qt::NoModifier, {}, "Grüße\n"},
        {"line break: shift+enter sends", false, Qt::Key_Return, Qt::ShiftModifier, {"Grüße"}, ""},
        {"line break: keypad enter breaks", false, Qt::Key_Enter, Qt::KeypadModifier, {}, "Grüße\n"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.composer->setEnterSends(c.enterSends);
        f.type(QStringLiteral("Grüße"));
        QTest::keyClick(f.field(), c.key, c.modifiers);
        EXPECT_EQ(f.sent, c.sent) << c.name;
        EXPECT_EQ(f.composer->text(), c.remaining) << c.name;
    }
}

TEST(ChatComposer, TrimmingAndVaporSends) {
    struct Case {
        const char* name;
        bool vapor;
        QString typed;
        QStringList sent;
        QString remaining;
        QStringList reports;
    } cases[] = {
        {"blanks outside vapor: nothing, blanks kept", false, "   ", {}, "   ", {}},
        {"blanks in vapor: empty text, vapor left", true, "   ", {""}, "", {"on:minute1", "off:none"}},
        {"outer blanks and breaks trimmed, inner kept", false, "  \n erste\nzweite \n ", {"erste\nzweite"}, "", {}},
        {"vapor text trimmed", true, " geheim ", {"geheim"}, "", {"on:minute1", "off:none"}},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.composer->setEnterSends(false);
        if (c.vapor) {
            QTest::mouseClick(f.composer->vaporToggle(), Qt::LeftButton);
        }
        f.type(c.typed);
        QTest::keyClick(f.field(), Qt::Key_Return, Qt::ShiftModifier);
        EXPECT_EQ(f.sent, c.sent) << c.name;
        EXPECT_EQ(f.composer->text(), c.remaining) << c.name;
        EXPECT_EQ(f.vaporReports, c.reports) << c.name;
        EXPECT_EQ(f.recorder.starts, 0) << c.name;  // never a recording when sending was possible
    }
    // Outside vapor with blanks the button records instead of sending.
    Fixture f;
    f.type("  ");
    EXPECT_FALSE(f.composer->canSend());
    EXPECT_EQ(f.composer->sendButton()->accessibleName(), "Sprachnachricht aufnehmen");
    f.type("x");
    EXPECT_EQ(f.composer->sendButton()->accessibleName(), "Nachricht senden");
    EXPECT_EQ(f.edits, 3);
}

// The text leaves the field only once its owner says the message was kept: a message that could
// not be kept (a full disk, say) leaves the text in front of the user for another try; nothing
// is handed over twice while an answer is pending; what was typed after Enter stays.
TEST(ChatComposer, TextStaysUntilTheMessageIsKept) {
    {
        Fixture f;
        f.keep = false;
        f.type(QStringLiteral("Grüße an alle"));
        QTest::keyClick(f.field(), Qt::Key_Return);
        EXPECT_EQ(f.sent, QStringList{QStringLiteral("Grüße an alle")});
        EXPECT_EQ(f.composer->text(), QStringLiteral("Grüße an alle"));
        EXPECT_FALSE(f.composer->isSending());
        f.keep = true;
        QTest::keyClick(f.field(), Qt::Key_Return);
        EXPECT_EQ(f.sent.size(), 2);
        EXPECT_EQ(f.composer->text(), QString());
    }
    {
        Fixture f;
        f.answerLater = true;
        f.type(QStringLiteral("eins"));
        QTest::keyClick(f.field(), Qt::Key_Return);
        EXPECT_TRUE(f.composer->isSending());
        EXPECT_EQ(f.composer->text(), QStringLiteral("eins"));
        QTest::keyClick(f.field(), Qt::Key_Return);  // pending: not handed over again
        QTest::mouseClick(f.composer->sendButton(), Qt::LeftButton);
        EXPECT_EQ(f.sent.size(), 1);
        EXPECT_EQ(f.recorder.starts, 0);
        f.answer(false);
        EXPECT_TRUE(testing::waitUntil([&f] { return !f.composer->isSending(); }));
        EXPECT_EQ(f.composer->text(), QStringLiteral("eins"));
        QTest::keyClick(f.field(), Qt::Key_Return);
        f.type(QStringLiteral(" und zwei"));  // typed while the answer is pending
        f.answer(true);
        EXPECT_TRUE(testing::waitUntil([&f] { return !f.composer->isSending(); }));
        EXPECT_EQ(f.sent, (QStringList{QStringLiteral("eins"), QStringLiteral("eins")}));
        EXPECT_EQ(f.composer->text(), QStringLiteral("eins und zwei"));
    }
    {
        // Vapor mode is left only with a kept message.
        Fixture f;
        f.keep = false;
        QTest::mouseClick(f.composer->vaporToggle(), Qt::LeftButton);
        f.type(QStringLiteral("geheim"));
        QTest::keyClick(f.field(), Qt::Key_Return);
        EXPECT_TRUE(f.composer->isVaporMode());
        EXPECT_EQ(f.composer->text(), QStringLiteral("geheim"));
        f.keep = true;
        QTest::keyClick(f.field(), Qt::Key_Return);
        EXPECT_FALSE(f.composer->isVaporMode());
        EXPECT_EQ(f.vaporReports, (QStringList{QStringLiteral("on:minute1"), QStringLiteral("off:none")}));
    }
}

TEST(ChatComposer, VaporModeReportsAndBar) {
    Fixture f;
    QTest::mouseClick(f.composer->vaporToggle(), Qt::LeftButton);
    EXPECT_TRUE(f.composer->vaporBar()->isVisible());
    EXPECT_EQ(f.composer->sendButton()->accessibleName(), "Vapor-Nachricht senden");
    EXPECT_EQ(f.field()->accessibleName(), "Nachricht an ben@brenvoly.de, Vapor-Modus aktiv");
    QTest::mouseClick(f.composer->vaporBar()->chips().last(), Qt::LeftButton);  // "Nach Lesen"
    EXPECT_EQ(f.composer->vaporTimer(), std::optional<VaporTimer>(VaporTimer::afterRead));
    EXPECT_TRUE(f.composer->vaporBar()->chips().last()->isChecked());
    QTest::mouseClick(f.composer->vaporBar()->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(f.composer->isVaporMode());
    QTest::mouseClick(f.composer->vaporToggle(), Qt::LeftButton);  // every entry starts at 1 minute
    EXPECT_EQ(f.vaporReports, (QStringList{"on:minute1", "on:afterRead", "off:none", "on:minute1"}));
}

// The empty field's placeholder, which Qt does not offer for a multi-line field, is its description
// for screen readers, and follows the vapor mode as the placeholder does.
TEST(ChatComposer, ScreenReadersReadThePlaceholder) {
    Fixture f;
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(f.field());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(f.field()->placeholderText(), "Nachricht...");
    EXPECT_EQ(field->text(QAccessible::Description), "Nachricht...");
    QTest::mouseClick(f.composer->vaporToggle(), Qt::LeftButton);
    EXPECT_EQ(f.field()->placeholderText(), "💨 Vapor-Nachricht...");
    EXPECT_EQ(field->text(QAccessible::Description), "💨 Vapor-Nachricht...");
    QTest::mouseClick(f.composer->vaporBar()->closeButton(), Qt::LeftButton);
    EXPECT_EQ(field->text(QAccessible::Description), "Nachricht...");
    // A description of the field's own stays.
    f.field()->setAccessibleDescription(QStringLiteral("Eigene Beschreibung"));
    QTest::mouseClick(f.composer->vaporToggle(), Qt::LeftButton);
    EXPECT_EQ(field->text(QAccessible::Description), "Eigene Beschreibung");
}

TEST(ChatComposer, ControllerAndReplyTarget) {
    ChatComposerController alone;
    EXPECT_EQ(alone.text(), "");
    alone.setTextIfEmpty("nichts");  // no composer: nothing happens

    struct Case {
        const char* name;
        QString before;
        QString draft;
        QString after;
    } cases[] = {
        {"empty field takes it", "", "Entwurf", "Entwurf"},
        {"blanks are replaced", "   ", "Entwurf", "Entwurf"},
        {"typed text stays", "getippt", "Entwurf", "getippt"},
        {"empty draft changes nothing", "  ", "", "  "},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.type(c.before);
        const int edits = f.edits;
        f.controller.setTextIfEmpty(c.draft);
        EXPECT_EQ(f.controller.text(), c.after) << c.name;
        EXPECT_EQ(f.edits, edits) << c.name;  // not a user edit
        if (c.after == c.draft) {
            EXPECT_EQ(f.field()->textCursor().position(), c.draft.size()) << c.name;
            EXPECT_FALSE(f.field()->textCursor().hasSelection()) << c.name;
        }
    }

    Fixture f;
    const Message quoted = testmsg::text("q", "Worauf geantwortet wird");
    f.composer->setReply(QStringLiteral("q"), quoted);
    ASSERT_NE(f.composer->replyBar(), nullptr);
    EXPECT_EQ(f.composer->replyBar()->senderLine(), "ben");
    f.type("Antwort");
    f.composer->setReply(QStringLiteral("q2"), testmsg::text("q2", "anderes"));  // another target: text kept
    EXPECT_EQ(f.composer->text(), "Antwort");
    QTest::mouseClick(f.composer->replyBar()->closeButton(), Qt::LeftButton);
    EXPECT_EQ(f.cancelReply, 1);
    f.composer->setReply(std::nullopt, std::nullopt);  // reply gone: text cleared
    EXPECT_EQ(f.composer->text(), "");
    EXPECT_EQ(f.controller.composer(), f.composer.get());
    f.composer.reset();
    EXPECT_EQ(f.controller.text(), "");  // detached on its end
}

TEST(ChatComposer, RecordingFlowAgainstAFakeRecorder) {
    // Start, then stop after 3.6 s: 3 s handed over.
    {
        Fixture f;
        f.composer->setTickInterval(5ms);
        QTest::mouseClick(f.composer->sendButton(), Qt::LeftButton);
        ASSERT_TRUE(testing::waitUntil([&] { return f.composer->isRecording(); }));
        EXPECT_TRUE(f.composer->stopButton()->isVisible());
        f.recorder.elapsedValue = 3600ms;
        ASSERT_TRUE(testing::waitUntil([&] { return f.composer->elapsed() == 3600ms; }));
        EXPECT_EQ(f.composer->recordingLabel()->text(), "Aufnahme läuft... 00:03");
        QTest::mouseClick(f.composer->stopButton(), Qt::LeftButton);
        ASSERT_TRUE(testing::waitUntil([&] { return !f.composer->isRecording(); }));
        ASSERT_EQ(f.voices.size(), 1);
        EXPECT_EQ(f.voices[0].second, 3);
        EXPECT_EQ(f.voices[0].first, f.recorder.bytes);
    }
    // Stopped within the first second: 0.
    {
        Fixture f;
        QTest::mouseClick(f.composer->sendButton(), Qt::LeftButton);
        ASSERT_TRUE(testing::waitUntil([&] { return f.composer->isRecording(); }));
        f.recorder.elapsedValue = 500ms;
        QTest::mouseClick(f.composer->stopButton(), Qt::LeftButton);
        ASSERT_TRUE(testing::waitUntil([&] { return !f.voices.isEmpty(); }));
        EXPECT_EQ(f.voices[0].second, 0);
    }
    // A refused start changes nothing.
    {
        Fixture f;
        f.recorder.allowStart = false;
        QTest::mouseClick(f.composer->sendButton(), Qt::LeftButton);
        ASSERT_TRUE(testing::waitUntil([&] { return f.recorder.starts == 1; }));
        QCoreApplication::processEvents();
        EXPECT_FALSE(f.composer->isRecording());
    }
    // Cancel: nothing sent.
    {
        Fixture f;
        QTest::mouseClick(f.composer->sendButton(), Qt::LeftButton);
        ASSERT_TRUE(testing::waitUntil([&] { return f.composer->isRecording(); }));
        QTest::mouseClick(f.composer->cancelRecordingButton(), Qt::LeftButton);
        ASSERT_TRUE(testing::waitUntil([&] { return !f.composer->isRecording(); }));
        EXPECT_EQ(f.recorder.cancels, 1);
        EXPECT_EQ(f.recorder.stops, 0);
        EXPECT_TRUE(f.voices.isEmpty());
        EXPECT_FALSE(f.composer->isBusy());
    }
    // A second stop while the first waits: one voice message.
    {
        Fixture f;
        QTest::mouseClick(f.composer->sendButton(), Qt::LeftButton);
        ASSERT_TRUE(testing::waitUntil([&] { return f.composer->isRecording(); }));
        f.recorder.holdStop = true;
        QTest::mouseClick(f.composer->stopButton(), Qt::LeftButton);
        ASSERT_TRUE(testing::waitUntil([&] { return f.composer->isBusy(); }));
        QTest::mouseClick(f.composer->stopButton(), Qt::LeftButton);
        EXPECT_EQ(f.recorder.stops, 1);
        emit f.recorder.released();
        ASSERT_TRUE(testing::waitUntil([&] { return !f.composer->isRecording(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(f.voices.size(), 1);
        EXPECT_EQ(f.recorder.stops, 1);
    }
    // Stopped by another caller: the bar closes, this composer sends nothing.
    {
        Fixture f;
        QTest::mouseClick(f.composer->sendButton(), Qt::LeftButton);
        ASSERT_TRUE(testing::waitUntil([&] { return f.composer->isRecording(); }));
        f.recorder.stopElsewhere();
        ASSERT_TRUE(testing::waitUntil([&] { return !f.composer->isRecording(); }));
        EXPECT_TRUE(f.voices.isEmpty());
    }
    // A recording started in vapor mode leaves vapor mode on.
    {
        Fixture f;
        QTest::mouseClick(f.composer->vaporToggle(), Qt::LeftButton);
        f.composer->showAttachmentPicker();
        EXPECT_TRUE(f.composer->isVaporMode());
    }
}

TEST(ChatComposer, AttachmentSheetAndFocus) {
    QWidget window;
    window.resize(600, 500);
    QStringList picks;
    ChatComposerCallbacks cb;
    cb.onPickImage = [&] { picks << "image"; };
    cb.onPickVideo = [&] { picks << "video"; };
    cb.onPickFile = [&] { picks << "file"; };
    FakeRecorder recorder;
    ChatComposerController controller;
    auto* composer = new ChatComposer(&recorder, &controller, cb, &window);
    composer->setGeometry(0, 400, 600, 100);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    composer->requestInputFocus();
    EXPECT_TRUE(composer->textField()->hasFocus());
    auto entry = [&](const QString& label) -> QPushButton* {
        for (ui::ModalOverlay* o : ui::ModalOverlay::openOverlays(&window)) {
            for (QPushButton* b : o->findChildren<QPushButton*>()) {
                if (b->text() == label) {
                    return b;
                }
            }
        }
        return nullptr;
    };
    for (const char* label : {"Bild", "Video", "Datei"}) {
        QTest::mouseClick(composer->attachButton(), Qt::LeftButton);
        QPushButton* b = entry(label);
        ASSERT_NE(b, nullptr) << label;
        QTest::mouseClick(b, Qt::LeftButton);
        ASSERT_TRUE(testing::waitUntil([&] { return ui::ModalOverlay::openOverlays(&window).isEmpty(); }));
    }
    EXPECT_EQ(picks, (QStringList{"image", "video", "file"}));
    QTest::mouseClick(composer->attachButton(), Qt::LeftButton);
    QTest::mouseClick(entry("Sprachnachricht"), Qt::LeftButton);
    ASSERT_TRUE(testing::waitUntil([&] { return composer->isRecording(); }));
    EXPECT_EQ(recorder.starts, 1);
}

// The one-line field is as high as the buttons beside it, with its hint in the middle, and the
// attachment sheet has the corners of the App's surfaces.
TEST(ChatComposer, OneLineFieldHeightAndSheetCorners) {
    Fixture f;
    EXPECT_EQ(f.field()->height(), ChatComposer::kOneLineFieldHeight);
    EXPECT_EQ(f.composer->sendButton()->height(), ChatComposer::kOneLineFieldHeight);
    // The first line lies in the middle of the field (within a pixel).
    const QRectF line = f.field()->cursorRect().toRectF().translated(f.field()->viewport()->pos());
    EXPECT_NEAR(line.center().y(), f.field()->height() / 2.0, 2.0);
    f.type("Hallo");
    EXPECT_EQ(f.field()->height(), ChatComposer::kOneLineFieldHeight);

    QWidget window;
    window.resize(600, 500);
    auto* composer = new ChatComposer(nullptr, nullptr, {}, &window);
    composer->setGeometry(0, 400, 600, 100);
    window.show();
    QTest::mouseClick(composer->attachButton(), Qt::LeftButton);
    const QList<ui::ModalOverlay*> open = ui::ModalOverlay::openOverlays(&window);
    ASSERT_EQ(open.size(), 1);
    auto* sheet = qobject_cast<ui::BottomSheet*>(open.front());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->cornerRadius(), 12);
    sheet->done(QVariant());
}

// The row of chips of the vapor bar never shows a scroll bar (it would take a row of its own under
// the chips): at any width the row is as high as a chip, every chip lies whole within its height,
// and the last one can be scrolled fully into view.
TEST(VaporBar, ScrollBarKeepsClearOfTheChips) {
    for (const int width : {800, 360, 240}) {
        SCOPED_TRACE(width);
        ui::VaporBar bar(std::nullopt, {}, {});
        bar.resize(width, bar.sizeHint().height());
        bar.show();
        QApplication::processEvents();
        auto* scroll = bar.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        const QList<QAbstractButton*> chips = scroll->widget()->findChildren<QAbstractButton*>();
        ASSERT_EQ(chips.size(), 8);
        for (QScrollBar* sideways : bar.findChildren<QScrollBar*>()) EXPECT_FALSE(sideways->isVisible());
        // The row's view takes the whole row: nothing under the chips is kept for a bar.
        EXPECT_EQ(scroll->viewport()->geometry(), scroll->contentsRect());
        for (QAbstractButton* chip : chips) {
            const QRect inViewport(chip->mapTo(scroll->viewport(), QPoint(0, 0)), chip->size());
            EXPECT_GE(inViewport.top(), 0) << chip->text().toStdString();
            EXPECT_LE(inViewport.bottom(), scroll->viewport()->rect().bottom()) << chip->text().toStdString();
        }
        scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
        QApplication::processEvents();
        QAbstractButton* last = chips.back();
        const QRect inViewport(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(inViewport));
    }
}

// Without a scroll bar under it, the row of chips keeps the chosen one whole in sight at any
// width, also after the bar is made narrower, and an upright wheel turns the row sideways.
TEST(VaporBar, ChosenChipStaysInSightWithoutAScrollBar) {
    const VaporTimer choices[] = {VaporTimer::seconds5, VaporTimer::hour1, VaporTimer::afterRead};
    for (const int width : {800, 560, 300, 240}) {
        for (const VaporTimer chosen : choices) {
            SCOPED_TRACE(QStringLiteral("%1 px, %2").arg(width).arg(chosen.label()).toStdString());
            ui::VaporBar bar(chosen, {}, {});
            bar.resize(800, bar.sizeHint().height());
            bar.show();
            QApplication::processEvents();
            bar.resize(width, bar.sizeHint().height());
            QApplication::processEvents();
            auto* row = bar.findChild<QScrollArea*>();
            ASSERT_NE(row, nullptr);
            EXPECT_FALSE(row->horizontalScrollBar()->isVisible());
            const int chosenIndex = chosen.index();
            QAbstractButton* chip = bar.chips().at(chosenIndex);
            EXPECT_TRUE(chip->isChecked());
            const QRect inViewport(chip->mapTo(row->viewport(), QPoint(0, 0)), chip->size());
            EXPECT_TRUE(row->viewport()->rect().contains(inViewport));
        }
    }
    ui::VaporBar bar(VaporTimer::seconds5, {}, {});
    bar.resize(240, bar.sizeHint().height());
    bar.show();
    QApplication::processEvents();
    auto* row = bar.findChild<QScrollArea*>();
    ASSERT_NE(row, nullptr);
    QScrollBar* sideways = row->horizontalScrollBar();
    ASSERT_GT(sideways->maximum(), 0);
    const int before = sideways->value();
    const QPointF at(10, 10);
    QWheelEvent wheel(at, row->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(row->viewport(), &wheel);
    EXPECT_GT(sideways->value(), before);
}

// The hint of the field is one line that the field shows whole, or its start with "…" when the
// field is too narrow for it.
TEST(ChatComposer, HintShowsWholeOrCutWithAnEllipsis) {
    for (const int width : {600, 420, 300}) {
        for (const bool vapor : {false, true}) {
            SCOPED_TRACE(QStringLiteral("%1 px, vapor %2").arg(width).arg(vapor).toStdString());
            Fixture f;
            f.composer->resize(width, 160);
            if (vapor) f.composer->enterVaporMode();
            QApplication::processEvents();
            const QString hint = vapor ? QStringLiteral("💨 Vapor-Nachricht...") : QStringLiteral("Nachricht...");
            const QString shown = f.field()->placeholderText();
            EXPECT_TRUE(testing::shownWholeOrElided(shown, hint));
            const int margin = static_cast<int>(std::ceil(f.field()->document()->documentMargin()));
            EXPECT_LE(QFontMetrics(f.field()->viewport()->font()).horizontalAdvance(shown),
                      f.field()->viewport()->width() - 2 * margin);
            if (width >= 420) {
                EXPECT_EQ(shown, hint);
            }
        }
    }
}

TEST(ChatComposer, ElapsedFormat) {
    const std::pair<std::chrono::milliseconds, const char*> cases[] = {
        {0ms, "00:00"}, {7000ms, "00:07"}, {7999ms, "00:07"}, {65000ms, "01:05"}, {7500000ms, "125:00"}};
    for (auto [ms, text] : cases) {
        EXPECT_EQ(ChatComposer::formatElapsed(ms), text);
    }
}

}  // namespace
}  // namespace brenvoly

