// The painted timeline with real input: hit-testing of bubbles, vapor countdown and after-read
// report, swipe to reply with a finger (never with the mouse), long press, selection mode, media
// without address.
#include "brenvoly_ui/chat/chat_timeline_view.h"
#include "brenvoly_ui/chat/media_loader.h"
#include "brenvoly_ui/chat/message_group.h"
#include "chat_test_messages.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>

#include "support/wait_until.h"

namespace brenvoly {
namespace {

using namespace testmsg;

class RecordingLoader : public MediaLoader {
public:
    State state(const QString& url) override {
        requests.append(url);
        return State::loading;
    }
    QPixmap pixmap(const QString&) const override { return {}; }
    QStringList requests;
};

// The touch screen of the tests, registered once with the application.
QPointingDevice* touchScreen() {
    static QPointingDevice* device = QTest::createTouchDevice();
    return device;
}

void sendMouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               const QPointingDevice* device = QPointingDevice::primaryPointingDevice()) {
    QMouseEvent event(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier, device);
    QApplication::sendEvent(w, &event);
}

// A drag from `from` by `dx` to the right, in small steps, by default with a finger: the mouse
// events Qt makes from an unhandled touch carry the touch screen as their device.
void drag(QWidget* w, QPointF from, double dx, const QPointingDevice* device = touchScreen()) {
    sendMouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, device);
    for (double x = 0; x < dx; x += 4) {
        sendMouse(w, QEvent::MouseMove, from + QPointF(x, 0), Qt::NoButton, Qt::LeftButton, device);
    }
    sendMouse(w, QEvent::MouseMove, from + QPointF(dx, 0), Qt::NoButton, Qt::LeftButton, device);
    sendMouse(w, QEvent::MouseButtonRelease, from + QPointF(dx, 0), Qt::LeftButton, Qt::NoButton, device);
}

struct Fixture {
    RecordingLoader loader;
    BubbleEnvironment env;
    std::unique_ptr<ChatTimelineView> view;
    QDateTime clock = at(12, 0);
    QStringList calls;

    Fixture() {
        env.resolveMediaUrl = [](const QString& path) { return QStringLiteral("https://media.test") + path; };
        env.formatFileSize = [](std::int64_t n) { return QString::number(n) + " B"; };
        env.canRecallMessage = [](const Message&) { return true; };
        env.loader = &loader;
        view = std::make_unique<ChatTimelineView>(env);
        view->setClock([this] { return clock; });
        view->setCurrentUserJid(me);
        view->setRecall(true, 30);
        view->setLongPressMs(50);
        TimelineCallbacks cb;
        auto rec = [this](const QString& what) { calls << what; };
        cb.onReply = [rec](const Message& m) { rec("reply:" + m.id()); };
        cb.onReactionTap = [rec](const Message& m, SignalReaction r) { rec("reaction:" + m.id() + ":" + r.name()); };
        cb.onRecall = [rec](const Message& m) { rec("recall:" + m.id()); };
        cb.onLinkTap = [rec](const QString& url) { rec("link:" + url); };
        cb.onJumpToMessage = [rec](const QString& id) { rec("jump:" + id); };
        cb.onImageTap = [rec](const QString& url) { rec("image:" + url); };
        cb.onFileTap = [rec](const QString& url) { rec("file:" + url); };
        cb.onToggleSelect = [rec](const Message& m) { rec("select:" + m.id()); };
        cb.onVaporRead = [rec](const Message& m) { rec("read:" + m.id()); };
        cb.onVaporExpired = [rec](const Message& m) { rec("expired:" + m.id()); };
        cb.onOpenActions = [rec](const Message& m, bool recall) {
            rec("actions:" + m.id() + (recall ? ":recall" : ""));
        };
        cb.onNotice = [rec](const QString& text) { rec("notice:" + text); };
        cb.onVoiceSave = [rec](const Message& m, const QString& url) { rec("save:" + m.id() + ":" + url); };
        view->setCallbacks(cb);
        view->resize(800, 700);
        view->show();
    }

    void show(const QList<Message>& messages) {
        view->setEntries(buildChatEntries(messages, std::nullopt));
        QApplication::processEvents();
    }

    const MessageBubble& bubble(const QString& id) {
        const int row = view->rowOfMessage(id);
        EXPECT_GE(row, 0) << id.toStdString();
        return *view->bubbleAt(row);
    }

    QPoint toViewport(const QString& id, const QRectF& inRow) {
        const QRect row = view->rowRect(view->rowOfMessage(id));
        return (inRow.center() + row.topLeft()).toPoint();
    }

    void click(QPoint p) { QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, p); }
};

TEST(TimelineView, ClicksReachTheRightCallback) {
    Fixture f;
    Message quoted = text("q1", "Das Original", at(11, 50));
    Message replyMsg = reply("r1", "Antwort darauf", "q1", at(11, 51));
    Message reacted = withMeta(text("x1", "Mit Reaktionen", at(11, 52)),
                               {{"reactions", {{"ben", "🔥"}, {"carl", "🦄"}}}});
    Message own = text("o1", "Eigene Nachricht", at(11, 59, 40), me, MessageStatus::sent);
    Message linked = text("l1", "Schau https://example.org/seite?a=1 an", at(11, 59, 50));
    Message image = media("i1", "image", {{"fileUrl", "/uploads/p.png"}}, at(11, 59, 55));
    Message file = media("f1", "file", {{"fileUrl", "/uploads/a.pdf"}, {"fileName", "a.pdf"}}, at(11, 59, 56));
    f.show({quoted, replyMsg, reacted, own, linked, image, file});

    f.click(f.toViewport("r1", f.bubble("r1").quoteRect()));
    f.click(f.toViewport("x1", f.bubble("x1").chipRect(0)));
    f.click(f.toViewport("x1", f.bubble("x1").chipRect(1)));  // not one of the four: nothing
    ASSERT_FALSE(f.bubble("o1").recallRect().isNull());
    f.click(f.toViewport("o1", f.bubble("o1").recallRect()));
    f.click(f.toViewport("l1", f.bubble("l1").linkRect(0)));
    f.click(f.toViewport("i1", f.bubble("i1").mediaRect()));
    f.click(f.toViewport("f1", f.bubble("f1").mediaRect()));
    // A click on the plain text of a bubble does nothing.
    const QRectF body = f.bubble("q1").bubbleRect();
    f.click(f.toViewport("q1", QRectF(body.left() + 14, body.top() + 10, 2, 2)));
    EXPECT_EQ(f.calls, (QStringList{"jump:q1", "reaction:x1:burn", "recall:o1", "link:https://example.org/seite?a=1",
                                    "image:https://media.test/uploads/p.png",
                                    "file:https://media.test/uploads/a.pdf"}));
}

TEST(TimelineView, QuoteWithoutMessageAndRecallWindow) {
    Fixture f;
    Message orphan = reply("r2", "Antwort", "gone", at(11, 0));
    Message old = text("o2", "alt", at(11, 59, 30), me, MessageStatus::read);  // 30 s: window closed
    Message young = text("o3", "jung", at(11, 59, 31), me, MessageStatus::read);  // 29 s
    Message peers = text("p3", "fremd", at(11, 59, 59));
    f.show({orphan, old, young, peers});
    f.click(f.toViewport("r2", f.bubble("r2").quoteRect()));  // fallback quote: no jump
    EXPECT_TRUE(f.calls.isEmpty());
    EXPECT_FALSE(f.bubble("o2").showsRecallLink());
    EXPECT_TRUE(f.bubble("o3").showsRecallLink());
    EXPECT_FALSE(f.bubble("p3").showsRecallLink());
    // One second later the young one's window closes too and its row gets shorter.
    const int before = f.view->rowRect(f.view->rowOfMessage("o3")).height();
    f.clock = f.clock.addSecs(1);
    f.view->viewport()->repaint();
    EXPECT_FALSE(f.bubble("o3").showsRecallLink());
    EXPECT_LT(f.view->rowRect(f.view->rowOfMessage("o3")).height(), before);
}

TEST(TimelineView, VaporCountdownExpiresOnceAndSurvivesUpdates) {
    Fixture f;
    Message shortLived = vapor("v1", "kurz", 1, at(11, 0));
    Message longer = vapor("v2", "länger", 75, at(11, 1));
    f.show({shortLived, longer});
    ASSERT_NE(f.view->viewStateOf("v2"), nullptr);
    EXPECT_EQ(f.view->viewStateOf("v1")->remaining, "0:01");
    EXPECT_EQ(f.view->viewStateOf("v2")->remaining, "1:15");
    f.view->setTickInterval(5);
    ASSERT_TRUE(testing::waitUntil([&] { return f.calls.contains("expired:v1"); }));
    EXPECT_TRUE(f.bubble("v1").content().expired);
    EXPECT_FALSE(f.bubble("v1").content().swipeEnabled);
    ASSERT_TRUE(testing::waitUntil([&] { return f.view->viewStateOf("v2")->remaining <= "1:05"; }));
    // The same message comes again (a reaction): the countdown runs on, it does not restart.
    f.show({shortLived, withMeta(longer, {{"reactions", {{"ben", "⚡"}}}})});
    EXPECT_LE(f.view->viewStateOf("v2")->remaining, "1:05");
    ASSERT_TRUE(testing::waitUntil([&] { return f.calls.contains("expired:v2"); }));
    EXPECT_EQ(f.calls.count("expired:v1"), 1);
    EXPECT_EQ(f.calls.count("expired:v2"), 1);
}

TEST(TimelineView, AfterReadVaporIsReportedOnceAfterItsFirstFrame) {
    Fixture f;
    Message unread = vapor("a1", "nach dem Lesen", -1, at(11, 0));
    Message already = withMeta(vapor("a2", "schon gelesen", -1, at(11, 1)), {{"vaporRead", true}});
    f.show({unread, already});
    ASSERT_TRUE(testing::waitUntil([&] { return f.calls.contains("read:a1"); }));
    f.view->viewport()->repaint();
    QApplication::processEvents();
    EXPECT_EQ(f.calls, QStringList{"read:a1"});
    EXPECT_EQ(f.bubble("a1").content().vaporLabel, "nach Lesen");
    EXPECT_TRUE(f.view->viewStateOf("a1")->remaining.isEmpty());
}

TEST(TimelineView, MouseDragNeverSwipesWhileATouchDragDoes) {
    Fixture f;
    // The touch events below let the event loop run between steps: no long press meanwhile.
    f.view->setLongPressMs(600000);
    f.show({text("s1", "Zieh mich", at(11, 0))});
    const QRectF b = f.bubble("s1").bubbleRect();
    const QPointF start = f.toViewport("s1", QRectF(b.left() + 5, b.center().y(), 0, 0));
    QWidget* vp = f.view->viewport();
    // A mouse drag far beyond the threshold: the bubble never moves and nobody is answered.
    sendMouse(vp, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    for (double x = 0; x <= 200; x += 4) {
        sendMouse(vp, QEvent::MouseMove, start + QPointF(x, 0), Qt::NoButton, Qt::LeftButton);
        ASSERT_EQ(f.view->viewStateOf("s1") ? f.view->viewStateOf("s1")->swipeOffset : 0.0, 0.0) << x;
    }
    sendMouse(vp, QEvent::MouseButtonRelease, start + QPointF(200, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(f.calls.isEmpty());

    // The same drag with a finger on the touch screen, through Qt's own touch handling (the
    // timeline takes no touch events, so Qt turns the unhandled touch into mouse events).
    const QPoint p0 = start.toPoint();
    QTest::touchEvent(vp, touchScreen()).press(0, p0, vp);
    double seenOffset = 0;
    for (int x = 4; x <= 80; x += 4) {
        QTest::touchEvent(vp, touchScreen()).move(0, p0 + QPoint(x, 0), vp);
        if (const BubbleViewState* s = f.view->viewStateOf("s1")) {
            seenOffset = std::max(seenOffset, s->swipeOffset);
        }
    }
    EXPECT_DOUBLE_EQ(seenOffset, 80 - 12.0);  // follows the finger, less the start distance
    QTest::touchEvent(vp, touchScreen()).release(0, p0 + QPoint(80, 0), vp);
    EXPECT_EQ(f.calls, QStringList{"reply:s1"});
    ASSERT_TRUE(testing::waitUntil([&] { return f.view->viewStateOf("s1")->swipeOffset == 0; }));
}

TEST(TimelineView, FingerSwipeRepliesAtTheThresholdOnly) {
    Fixture f;
    Message m = text("s1", "Zieh mich", at(11, 0));
    Message reaction = Message("s2", peer, me, Message::encodeReactionBody("🔥", "s1"), MessageType::text, at(11, 1),
                               MessageStatus::delivered);
    f.show({m, reaction});
    const QRectF b = f.bubble("s1").bubbleRect();
    // Started on the bubble beside its text (a drag on the text selects text).
    const QPointF start = f.toViewport("s1", QRectF(b.left() + 5, b.center().y(), 0, 0));
    drag(f.view->viewport(), start, 60 + 7.9);  // offset 55.9: just under
    EXPECT_TRUE(f.calls.isEmpty());
    ASSERT_TRUE(testing::waitUntil([&] { return f.view->viewStateOf("s1")->swipeOffset == 0; }));
    drag(f.view->viewport(), start, 68);  // offset 56: at the threshold
    EXPECT_EQ(f.calls, QStringList{"reply:s1"});
    ASSERT_TRUE(testing::waitUntil([&] { return f.view->viewStateOf("s1")->swipeOffset == 0; }));
    // A reaction message cannot be swiped.
    const QRectF rb = f.bubble("s2").bubbleRect();
    drag(f.view->viewport(), f.toViewport("s2", QRectF(rb.left() + 5, rb.center().y(), 0, 0)), 100);
    EXPECT_EQ(f.calls, QStringList{"reply:s1"});
}

TEST(TimelineView, LongPressOpensActionsAndSelectionModeToggles) {
    Fixture f;
    Message own = text("o1", "meins", at(11, 59, 50), me);
    Message other = text("p1", "deins", at(11, 59, 55));
    f.show({own, other});
    const QPoint p = f.toViewport("o1", f.bubble("o1").bubbleRect());
    QTest::mousePress(f.view->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    ASSERT_TRUE(testing::waitUntil([&] { return !f.calls.isEmpty(); }));
    QTest::mouseRelease(f.view->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    EXPECT_EQ(f.calls, QStringList{"actions:o1:recall"});
    f.calls.clear();
    const QPoint at1 = f.toViewport("p1", f.bubble("p1").bubbleRect());
    QContextMenuEvent menu(QContextMenuEvent::Mouse, at1, f.view->viewport()->mapToGlobal(at1));
    QApplication::sendEvent(f.view->viewport(), &menu);
    EXPECT_EQ(f.calls, QStringList{"actions:p1"});

    f.calls.clear();
    f.view->setSelection(MessageSelection::empty().toggle("o1"));
    f.click(f.toViewport("p1", f.bubble("p1").bubbleRect()));
    EXPECT_EQ(f.calls, QStringList{"select:p1"});
    EXPECT_FALSE(f.bubble("p1").content().swipeEnabled);
    EXPECT_TRUE(f.bubble("o1").options().selected);
    // The tint of a newly selected row fades in over 300 ms and rests at 22 %.
    f.view->setSelection(MessageSelection::empty().toggle("o1").toggle("p1"));
    EXPECT_EQ(f.view->viewStateOf("p1")->tint, 0.0);
    ASSERT_TRUE(testing::waitUntil([&] { return f.view->viewStateOf("p1")->tint < 0; }));
    EXPECT_TRUE(f.bubble("p1").options().selected);
}

TEST(TimelineView, MediaWithoutAddressFetchesNothing) {
    Fixture f;
    Message noUrl = withMeta(Message("n1", peer, me, "{}", MessageType::image, at(11, 0), MessageStatus::delivered), {});
    Message emptyUrl = media("n2", "file", {{"fileUrl", ""}, {"fileName", "leer.txt"}}, at(11, 1));
    Message video = withMeta(Message("n3", peer, me, "{}", MessageType::video, at(11, 2), MessageStatus::delivered),
                             {{"fileName", "clip.mp4"}});
    Message withUrl = media("n4", "image", {{"fileUrl", "/uploads/x.png"}}, at(11, 3));
    f.show({noUrl, emptyUrl, video, withUrl});
    f.view->viewport()->repaint();
    EXPECT_EQ(f.bubble("n1").media().address, "");
    EXPECT_EQ(f.bubble("n2").media().address, "");
    EXPECT_EQ(f.bubble("n3").media().name, "clip.mp4");
    EXPECT_EQ(f.bubble("n3").media().type, "video/mp4");
    for (const QString& url : f.loader.requests) {
        EXPECT_EQ(url, "https://media.test/uploads/x.png");
    }
    EXPECT_FALSE(f.loader.requests.isEmpty());
    f.click(f.toViewport("n1", f.bubble("n1").mediaRect()));
    EXPECT_TRUE(f.calls.isEmpty());
    // A file or video card without an address opens nothing and says so.
    f.click(f.toViewport("n2", f.bubble("n2").mediaRect()));
    f.click(f.toViewport("n3", f.bubble("n3").mediaRect()));
    const QString notAvailable = "notice:" + ChatTimelineView::mediaNotAvailableNotice();
    EXPECT_EQ(f.calls, (QStringList{notAvailable, notAvailable}));
}

// A file or video whose address the resolver refused (another host, another scheme) is shown as
// not available, named so for the screen reader, and a tap or a key says so instead of opening.
TEST(TimelineView, AFileWhoseAddressWasRefusedShowsAndSaysItIsNotAvailable) {
    Fixture f;
    f.env.resolveMediaUrl = [](const QString& path) {
        return path.startsWith('/') ? QStringLiteral("https://media.test") + path : QString();
    };
    f.view = std::make_unique<ChatTimelineView>(f.env);
    TimelineCallbacks cb;
    cb.onFileTap = [&f](const QString& url) { f.calls << "file:" + url; };
    cb.onNotice = [&f](const QString& text) { f.calls << "notice:" + text; };
    f.view->setCallbacks(cb);
    f.view->setCurrentUserJid(me);
    f.view->resize(800, 700);
    f.view->show();
    struct Case {
        QString id;
        QString type;
        QString url;
        QString control;  // the card's control as the screen reader names it
        QString tap;      // what a tap calls
    };
    const QList<Case> cases{
        {"f1", "file", "https://evil.test/a.pdf", "Datei nicht verfügbar: a.pdf",
         "notice:" + ChatTimelineView::mediaNotAvailableNotice()},
        {"v1", "video", "http://media.test/clip.mp4", "Video nicht verfügbar: a.pdf",
         "notice:" + ChatTimelineView::mediaNotAvailableNotice()},
        {"f2", "file", "/uploads/a.pdf", "Datei öffnen: a.pdf", "file:https://media.test/uploads/a.pdf"},
    };
    QList<Message> messages;
    for (int i = 0; i < cases.size(); ++i) {
        messages << media(cases[i].id, cases[i].type.toUtf8().constData(), {{"fileUrl", cases[i].url.toStdString()}, {"fileName", "a.pdf"}},
                          at(11, i));
    }
    f.show(messages);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        const MessageBubble& b = f.bubble(c.id);
        const bool available = !c.tap.startsWith("notice:");
        EXPECT_EQ(b.fileCardLine() == MessageBubble::notAvailableText(), !available);
        EXPECT_EQ(b.accessibleDescription({}).contains(MessageBubble::notAvailableText()), !available);
        const int row = f.view->rowOfMessage(c.id);
        const auto controls = f.view->controlsOf(row);
        ASSERT_EQ(controls.size(), 1);
        EXPECT_EQ(controls[0].name, c.control);
        f.calls.clear();
        f.click(f.toViewport(c.id, b.mediaRect()));
        EXPECT_EQ(f.calls, QStringList{c.tap});
        // By keys: the card's control pressed with Return.
        f.calls.clear();
        f.view->setFocus();
        f.view->setFocusedRow(row, 0);
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        EXPECT_EQ(f.calls, QStringList{c.tap});
    }
}

class RecordingPlayer : public VoicePlayer {
public:
    void play(const QString& id, const QString& url, qint64 from) override {
        calls << QStringLiteral("play:%1:%2:%3").arg(id, url).arg(from > 0 ? "later" : "start");
    }
    void pause(const QString& id) override { calls << "pause:" + id; }
    QStringList calls;
};

TEST(TimelineView, VoicePlaysThroughThePlayerAndSaveGoesToItsReceiver) {
    Fixture f;
    RecordingPlayer player;
    f.view->setVoicePlayer(&player);
    Message voice = media("a1", "audio", {{"fileUrl", "/uploads/v.wav"}, {"duration", 1}}, at(11, 0));
    Message reaction = Message("x1", peer, me, Message::encodeReactionBody("🔥", "zz"), MessageType::text, at(11, 1),
                               MessageStatus::delivered);
    f.show({voice, reaction});
    const MessageBubble& b = f.bubble("a1");
    const QRectF media = b.mediaRect();
    const QPoint play = f.toViewport("a1", QRectF(media.left() + 10, media.center().y(), 2, 2));
    const QPoint save = f.toViewport("a1", QRectF(media.right() - 12, media.center().y(), 2, 2));
    EXPECT_EQ(f.view->toolTipAt(play), "Abspielen");
    EXPECT_EQ(f.view->toolTipAt(save), "Speichern");
    EXPECT_EQ(f.view->toolTipAt(f.toViewport("x1", f.bubble("x1").bubbleRect())), "Reaktion auf zz");
    f.click(play);
    EXPECT_TRUE(f.view->viewStateOf("a1")->voicePlaying);
    EXPECT_EQ(f.view->toolTipAt(play), "Pause");
    f.click(play);  // pause
    EXPECT_FALSE(f.view->viewStateOf("a1")->voicePlaying);
    f.click(play);  // on from where it stopped, to the end
    ASSERT_TRUE(testing::waitUntil([&] { return !f.view->viewStateOf("a1")->voicePlaying; }));
    EXPECT_EQ(f.view->viewStateOf("a1")->voiceProgress, 0);
    ASSERT_EQ(player.calls.size(), 3);
    EXPECT_EQ(player.calls[0], "play:a1:https://media.test/uploads/v.wav:start");
    EXPECT_EQ(player.calls[1], "pause:a1");
    f.click(save);
    EXPECT_EQ(f.calls, QStringList{"save:a1:https://media.test/uploads/v.wav"});

    // Without a receiver nothing is saved, and the view says so instead of claiming it saves.
    TimelineCallbacks bare;
    bare.onNotice = [&f](const QString& text) { f.calls << "notice:" + text; };
    f.view->setCallbacks(bare);
    f.calls.clear();
    f.click(save);
    EXPECT_EQ(f.calls, QStringList{"notice:" + ChatTimelineView::voiceNotSavedNotice()});
}

// A play the player cannot carry out (the audio did not arrive, or is not audio it can play) stops
// the card at once and says so; a failure of a message that no longer plays still says so.
TEST(TimelineView, AVoiceMessageThatCannotPlayStopsItsCardAndSaysSo) {
    Fixture f;
    RecordingPlayer player;
    f.view->setVoicePlayer(&player);
    f.show({media("a1", "audio", {{"fileUrl", "/uploads/v.wav"}, {"duration", 5}}, at(11, 0)),
            media("a2", "audio", {{"fileUrl", "/uploads/w.wav"}, {"duration", 5}}, at(11, 1))});
    const QString notice = "notice:" + ChatTimelineView::voiceNotPlayedNotice();
    const int row = f.view->rowOfMessage("a1");
    f.view->setFocus();
    f.view->setFocusedRow(row, 0);
    QTest::keyClick(f.view.get(), Qt::Key_Return);
    ASSERT_TRUE(f.view->viewStateOf("a1")->voicePlaying);
    ASSERT_TRUE(testing::waitUntil([&] { return f.view->viewStateOf("a1")->voiceProgress > 0; }));
    emit player.failed("a1");
    EXPECT_FALSE(f.view->viewStateOf("a1")->voicePlaying);
    EXPECT_EQ(f.view->viewStateOf("a1")->voiceProgress, 0);
    EXPECT_EQ(f.calls, QStringList{notice});
    EXPECT_EQ(f.view->controlsOf(row)[0].name, "Abspielen");
    // The card stays still afterwards: no progress runs on by itself.
    QApplication::processEvents();
    EXPECT_EQ(f.view->viewStateOf("a1")->voiceProgress, 0);
    // Another card plays on when an earlier one fails late.
    f.calls.clear();
    f.view->setFocusedRow(f.view->rowOfMessage("a2"), 0);
    QTest::keyClick(f.view.get(), Qt::Key_Return);
    emit player.failed("a1");
    EXPECT_TRUE(f.view->viewStateOf("a2")->voicePlaying);
    EXPECT_EQ(f.calls, QStringList{notice});
    // Without a notice receiver the view shows the notice itself.
    f.view->setCallbacks({});
    emit player.failed("a2");
    EXPECT_FALSE(f.view->viewStateOf("a2")->voicePlaying);
}

// A declared duration, however large, runs the card for a bounded time that still plays: it shows
// playing, asks the player to play, and pause stops both.
TEST(TimelineView, AHugeDeclaredVoiceDurationStillPlaysAndPauses) {
    struct Case {
        const char* name;
        Json duration;
    } cases[] = {
        {"just below 2^30", 1073741823},
        {"int max as text", "2147483647"},
        {"huge number", 1.0e300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        RecordingPlayer player;
        f.view->setVoicePlayer(&player);
        f.show({media("a1", "audio", {{"fileUrl", "/uploads/v.wav"}, {"duration", c.duration}}, at(11, 0))});
        f.view->setFocus();
        f.view->setFocusedRow(f.view->rowOfMessage("a1"), 0);
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        EXPECT_EQ(player.calls, QStringList{"play:a1:https://media.test/uploads/v.wav:start"});
        // The progress moves (or the card stopped): it must still play then.
        ASSERT_TRUE(testing::waitUntil([&] {
            return f.view->viewStateOf("a1")->voiceProgress > 0 || !f.view->viewStateOf("a1")->voicePlaying;
        }));
        EXPECT_TRUE(f.view->viewStateOf("a1")->voicePlaying);
        QTest::keyClick(f.view.get(), Qt::Key_Return);
        EXPECT_FALSE(f.view->viewStateOf("a1")->voicePlaying);
        EXPECT_EQ(player.calls.value(1), "pause:a1");
    }
}

// Every control a tap presses is reachable with the keyboard alone, and exposed to screen readers
// as a named button with a press action inside its row.
TEST(TimelineView, KeysAndScreenReadersReachAndPressEveryControlOfARow) {
    Fixture f;
    RecordingPlayer player;
    f.view->setVoicePlayer(&player);
    Message quoted = text("q1", "Das Original", at(11, 50));
    Message replyMsg = reply("r1", "Antwort darauf", "q1", at(11, 51));
    Message reacted = withMeta(text("x1", "Mit Reaktion", at(11, 52)), {{"reactions", {{"ben", "🔥"}}}});
    Message voice = media("a1", "audio", {{"fileUrl", "/uploads/v.wav"}, {"duration", 3}}, at(11, 53));
    Message image = media("i1", "image", {{"fileUrl", "/uploads/p.png"}}, at(11, 54));
    Message file = media("f1", "file", {{"fileUrl", "/uploads/a.pdf"}, {"fileName", "a.pdf"}}, at(11, 55));
    Message own = text("o1", "Eigene Nachricht", at(11, 59, 40), me, MessageStatus::sent);
    f.show({quoted, replyMsg, reacted, voice, image, file, own});

    struct Step {
        QString id;
        QStringList names;  // the row's controls, in order
        QString pressed;    // what pressing the first control (Return) calls
    };
    const QList<Step> steps{
        {"q1", {}, {}},
        {"r1", {"Zur zitierten Nachricht springen"}, "jump:q1"},
        {"x1", {"Reaktion Burn, 1"}, "reaction:x1:burn"},
        {"a1", {"Abspielen", "Speichern"}, {}},
        {"i1", {"Bild öffnen"}, "image:https://media.test/uploads/p.png"},
        {"f1", {"Datei öffnen: a.pdf"}, "file:https://media.test/uploads/a.pdf"},
        {"o1", {"Nachricht zurückholen"}, "recall:o1"},
    };
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(f.view.get());
    ASSERT_NE(list, nullptr);
    QTest::keyClick(f.view.get(), Qt::Key_Home);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.id.toStdString());
        const int row = f.view->rowOfMessage(step.id);
        ASSERT_EQ(f.view->focusedRow(), row);
        EXPECT_EQ(f.view->focusedControl(), -1);
        QStringList names;
        for (const auto& c : f.view->controlsOf(row)) {
            names << c.name;
        }
        EXPECT_EQ(names, step.names);
        // The screen reader's view of the row: a focusable item with its actions, holding the
        // controls as named buttons with a press action.
        QAccessibleInterface* item = list->child(row);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->state().focusable);
        ASSERT_NE(item->actionInterface(), nullptr);
        EXPECT_TRUE(item->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
        ASSERT_EQ(item->childCount(), step.names.size());
        for (int i = 0; i < item->childCount(); ++i) {
            QAccessibleInterface* control = item->child(i);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(control->text(QAccessible::Name), step.names[i]);
            EXPECT_EQ(control->role(), QAccessible::Button);
            EXPECT_EQ(control->parent(), item);
            ASSERT_NE(control->actionInterface(), nullptr);
            EXPECT_TRUE(control->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        }
        if (!step.pressed.isEmpty()) {
            QTest::keyClick(f.view.get(), Qt::Key_Right);
            EXPECT_EQ(f.view->focusedControl(), 0);
            f.calls.clear();
            QTest::keyClick(f.view.get(), Qt::Key_Return);
            EXPECT_EQ(f.calls, QStringList{step.pressed});
            // The same control pressed through the screen reader's action.
            f.calls.clear();
            item->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            if (step.id != "x1") {  // a second press on the chip would take the reaction back: same call
                EXPECT_EQ(f.calls, QStringList{step.pressed});
            }
            QTest::keyClick(f.view.get(), Qt::Key_Left);
            EXPECT_EQ(f.view->focusedControl(), -1);
        }
        if (step.id == "a1") {
            // Play with Space, then the save button with Right and Return.
            QTest::keyClick(f.view.get(), Qt::Key_Right);
            QTest::keyClick(f.view.get(), Qt::Key_Space);
            EXPECT_TRUE(f.view->viewStateOf("a1")->voicePlaying);
            EXPECT_EQ(item->child(0)->text(QAccessible::Name), "Pause");
            QTest::keyClick(f.view.get(), Qt::Key_Space);
            EXPECT_FALSE(f.view->viewStateOf("a1")->voicePlaying);
            QTest::keyClick(f.view.get(), Qt::Key_Right);
            EXPECT_EQ(f.view->focusedControl(), 1);
            QTest::keyClick(f.view.get(), Qt::Key_Right);  // no further control: stays
            EXPECT_EQ(f.view->focusedControl(), 1);
            f.calls.clear();
            QTest::keyClick(f.view.get(), Qt::Key_Enter);
            EXPECT_EQ(f.calls, QStringList{"save:a1:https://media.test/uploads/v.wav"});
            EXPECT_EQ(player.calls.value(0), "play:a1:https://media.test/uploads/v.wav:start");
            EXPECT_EQ(player.calls.value(1), "pause:a1");
            QTest::keyClick(f.view.get(), Qt::Key_Escape);  // back to the row
            EXPECT_EQ(f.view->focusedControl(), -1);
        }
        QTest::keyClick(f.view.get(), Qt::Key_Down);
    }
    // Down at the last row stays there; the row's actions open with Return, the context-menu key
    // and Shift+F10, as with a long press.
    EXPECT_EQ(f.view->focusedRow(), f.view->rowOfMessage("o1"));
    f.calls.clear();
    QTest::keyClick(f.view.get(), Qt::Key_Return);
    QTest::keyClick(f.view.get(), Qt::Key_Menu);
    QTest::keyClick(f.view.get(), Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(f.calls, QStringList({"actions:o1:recall", "actions:o1:recall", "actions:o1:recall"}));
    QTest::keyClick(f.view.get(), Qt::Key_Up);
    EXPECT_EQ(f.view->focusedRow(), f.view->rowOfMessage("f1"));
    // A click on a message makes it the keyboard's row: the context-menu key then opens the
    // actions of the message clicked, not of the row focused before.
    f.click(f.toViewport("q1", f.bubble("q1").bubbleRect()));
    EXPECT_EQ(f.view->focusedRow(), f.view->rowOfMessage("q1"));
    f.calls.clear();
    QTest::keyClick(f.view.get(), Qt::Key_Menu);
    ASSERT_EQ(f.calls.size(), 1);
    EXPECT_TRUE(f.calls[0].startsWith("actions:q1"));
}

// What a bubble shows besides its label (the quote, the forwarded mark, the vapor chip and its
// countdown, the media card's lines, the reactions) is the row's description for screen readers,
// as it is at the moment it is read.
TEST(TimelineView, ScreenReadersReadWhatARowShowsBesidesItsLabel) {
    Fixture f;
    Message quoted = text("q1", "Das Original", at(11, 50));
    Message replyMsg = reply("r1", "Antwort darauf", "q1", at(11, 51));
    Message forwarded = withMeta(text("w1", "Weitergereicht", at(11, 52)), {{"forwarded", true}});
    Message shortLived = vapor("v1", "kurz", 75, at(11, 53));
    Message empty = vapor("v2", "", -1, at(11, 53));
    Message file = media("f1", "file", {{"fileUrl", "/uploads/a.pdf"}, {"fileName", "a.pdf"}}, at(11, 54));
    file = withMeta(file, {{"fileSize", 1536}, {"fileType", "application/pdf"}});
    Message voice = media("a1", "audio", {{"fileUrl", "/uploads/v.wav"}, {"duration", 65}}, at(11, 55));
    Message reacted = withMeta(text("x1", "Mit Reaktion", at(11, 56)), {{"reactions", {{"ben", "🔥"}, {"cleo", "🔥"}}}});
    f.show({quoted, replyMsg, forwarded, shortLived, empty, file, voice, reacted});
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(f.view.get());
    ASSERT_NE(list, nullptr);
    auto description = [&](const QString& id) {
        QAccessibleInterface* row = list->child(f.view->rowOfMessage(id));
        return row ? row->text(QAccessible::Description) : QStringLiteral("(no row)");
    };
    EXPECT_EQ(description("q1"), "");
    EXPECT_EQ(description("r1"), "Antwort auf ben: Das Original");
    EXPECT_EQ(description("w1"), "[Weitergeleitet]");
    EXPECT_EQ(description("v1"), "Vapor 1m, ⏱ 1:15");
    EXPECT_EQ(description("v2"), "Vapor nach Lesen, [leere Vapor-Nachricht]");
    EXPECT_EQ(description("f1"), "a.pdf, 1536 B · application/pdf");
    EXPECT_EQ(description("a1"), "1:05");
    EXPECT_EQ(description("x1"), "🔥 2");
    // The countdown is read as it stands.
    f.view->setTickInterval(5);
    ASSERT_TRUE(testing::waitUntil([&] { return f.view->viewStateOf("v1")->remaining <= "1:10"; }));
    EXPECT_EQ(description("v1"), "Vapor 1m, ⏱ " + f.view->viewStateOf("v1")->remaining);
}

TEST(TimelineView, LongConversationLaysOutOnlyTheScreen) {
    Fixture f;
    QList<Message> messages;
    for (int i = 0; i < 10000; ++i) {
        messages.append(text(QString::number(i), QStringLiteral("Nachricht %1 mit etwas Text").arg(i),
                             at(0, 0).addSecs(i * 7), i % 3 ? peer : me));
    }
    f.show(messages);
    f.view->viewport()->repaint();
    EXPECT_TRUE(f.view->isAtBottom());
    EXPECT_LT(f.view->measuredRowCount(), 100);
    EXPECT_TRUE(f.view->viewport()->findChildren<QWidget*>().isEmpty());  // no widget per message
    const int last = f.view->rowOfMessage("9999");
    EXPECT_TRUE(f.view->viewport()->rect().intersects(f.view->rowRect(last)));
    // Appending keeps the end in view.
    messages.append(text("neu", "Neue Nachricht", at(23, 59), peer));
    f.show(messages);
    f.view->viewport()->repaint();
    EXPECT_TRUE(f.view->viewport()->rect().contains(f.view->rowRect(f.view->rowOfMessage("neu")).center()));
    EXPECT_EQ(f.view->accessibleTextOf(f.view->rowOfMessage("neu")).left(24), "Nachricht von ben, Neue ");
    // Screen readers see the rows as list items named with their text.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(f.view.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->childCount(), f.view->rowCount());
    QAccessibleInterface* item = list->child(f.view->rowOfMessage("neu"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->role(), QAccessible::ListItem);
    EXPECT_EQ(item->text(QAccessible::Name), f.view->accessibleTextOf(f.view->rowOfMessage("neu")));
    EXPECT_EQ(list->indexOfChild(item), f.view->rowOfMessage("neu"));
    EXPECT_FALSE(list->child(0)->text(QAccessible::Name).isEmpty());  // the date row
    // Jumping far up lays out the rows there.
    ASSERT_TRUE(f.view->scrollToMessage("10"));
    f.view->viewport()->repaint();
    EXPECT_TRUE(f.view->viewport()->rect().intersects(f.view->rowRect(f.view->rowOfMessage("10"))));
}

// A mouse drag between two viewport points, in small steps.
void dragTo(QWidget* w, QPointF from, QPointF to) {
    sendMouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 10; ++i) {
        sendMouse(w, QEvent::MouseMove, from + (to - from) * (i / 10.0), Qt::NoButton, Qt::LeftButton);
    }
    sendMouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// The viewport point of a cursor position of a message's text.
QPointF cursorPoint(Fixture& f, const QString& id, int position) {
    const QRectF c = f.bubble(id).cursorRect(position);
    return QPointF(c.center()) + f.view->rowRect(f.view->rowOfMessage(id)).topLeft();
}

TEST(TimelineView, DragOnTextSelectsAndCopiesWholeGraphemes) {
    Fixture f;
    const QString body = QStringLiteral("Grüße 👋🏽 aus Köln");
    f.show({text("t1", body, at(11, 0)), text("t2", "Zweite Nachricht", at(11, 1))});
    const int start = static_cast<int>(body.indexOf(QStringLiteral("rüße")));
    const int end = static_cast<int>(body.indexOf(QStringLiteral(" aus")));
    dragTo(f.view->viewport(), cursorPoint(f, "t1", start), cursorPoint(f, "t1", end));
    EXPECT_EQ(f.view->textSelectionMessageId(), "t1");
    EXPECT_EQ(f.view->textSelectionStart(), start);
    EXPECT_EQ(f.view->textSelectionEnd(), end);
    EXPECT_EQ(f.view->viewStateOf("t1")->textSelectionStart, start);
    EXPECT_EQ(f.view->viewStateOf("t1")->textSelectionEnd, end);
    EXPECT_EQ(f.view->selectedText(), QStringLiteral("rüße 👋🏽"));
    EXPECT_TRUE(f.calls.isEmpty());  // neither a reply nor the actions

    // Ctrl+C.
    QGuiApplication::clipboard()->setText(QStringLiteral("vorher"));
    QTest::keyClick(f.view.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("rüße 👋🏽"));

    // The context menu on the bubble offers "Kopieren".
    QGuiApplication::clipboard()->setText(QStringLiteral("vorher"));
    const QPoint inside = cursorPoint(f, "t1", start + 1).toPoint();
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, inside, f.view->viewport()->mapToGlobal(inside));
    QApplication::sendEvent(f.view->viewport(), &menuEvent);
    auto* menu = f.view->findChild<QMenu*>(QStringLiteral("textSelectionMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Kopieren"));
    menu->actions().first()->trigger();
    menu->close();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("rüße 👋🏽"));
    EXPECT_TRUE(f.calls.isEmpty());  // the menu replaced the message actions

    // Ranges that cut into a grapheme are widened to whole graphemes.
    const int emoji = static_cast<int>(body.indexOf(QStringLiteral("👋")));
    const MessageBubble& b = f.bubble("t1");
    struct Case {
        int from, to;
        QString expected;
    };
    for (const Case& c : {Case{emoji + 1, emoji + 2, QStringLiteral("👋🏽")}, Case{emoji + 3, emoji - 1, QStringLiteral(" 👋🏽")},
                          Case{emoji, emoji + 4, QStringLiteral("👋🏽")}, Case{emoji, emoji, QString()},
                          Case{-5, 3, QStringLiteral("Grü")}, Case{15, 999, QStringLiteral("Köln")}}) {
        EXPECT_EQ(b.textBetween(c.from, c.to), c.expected) << c.from << " " << c.to;
    }
}

TEST(TimelineView, DragDownSelectsAcrossLinesAndAClickElsewhereClears) {
    Fixture f;
    QString body;
    for (int i = 0; i < 12; ++i) {
        body += QStringLiteral("Zeile%1 mit Text ").arg(i);
    }
    body = body.trimmed();
    f.show({text("m1", body, at(11, 0)), text("m2", "daneben", at(11, 1))});
    ASSERT_GT(f.bubble("m1").textRect().height(), 40);  // wraps onto several lines
    const int from = 0;
    const int to = static_cast<int>(body.indexOf(QStringLiteral("Zeile9")));
    dragTo(f.view->viewport(), cursorPoint(f, "m1", from), cursorPoint(f, "m1", to));
    EXPECT_EQ(f.view->selectedText(), body.left(to));

    // A click on another bubble clears the selection; Ctrl+C then copies nothing.
    f.click(f.toViewport("m2", f.bubble("m2").bubbleRect()));
    EXPECT_TRUE(f.view->textSelectionMessageId().isEmpty());
    EXPECT_TRUE(f.view->selectedText().isEmpty());
    EXPECT_EQ(f.view->viewStateOf("m1")->textSelectionEnd, 0);
    QGuiApplication::clipboard()->setText(QStringLiteral("vorher"));
    QTest::keyClick(f.view.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("vorher"));

    // A click on the empty part of the view clears it too.
    dragTo(f.view->viewport(), cursorPoint(f, "m1", 0), cursorPoint(f, "m1", 5));
    EXPECT_EQ(f.view->selectedText(), QStringLiteral("Zeile"));
    f.click(QPoint(f.view->viewport()->width() / 2, 2));
    EXPECT_TRUE(f.view->selectedText().isEmpty());

    // In selection mode the text is not selectable: a drag selects nothing.
    f.view->setSelection(MessageSelection::empty().toggle("m2"));
    dragTo(f.view->viewport(), cursorPoint(f, "m1", 0), cursorPoint(f, "m1", 5));
    EXPECT_TRUE(f.view->selectedText().isEmpty());
}

TEST(TimelineView, LinkClickAndSwipeStillWorkBesideTextSelection) {
    Fixture f;
    f.show({text("l1", "Schau https://example.org/x an, bitte", at(11, 0)), text("s1", "Zieh", at(11, 1))});
    const QPoint link = f.toViewport("l1", f.bubble("l1").linkRect(0));
    // Select some text first; a click on the link clears it and opens the link.
    dragTo(f.view->viewport(), cursorPoint(f, "l1", 0), cursorPoint(f, "l1", 5));
    EXPECT_EQ(f.view->selectedText(), QStringLiteral("Schau"));
    f.click(link);
    EXPECT_EQ(f.calls, QStringList{"link:https://example.org/x"});
    EXPECT_TRUE(f.view->selectedText().isEmpty());
    // A drag that starts on the link selects and does not open it.
    f.calls.clear();
    dragTo(f.view->viewport(), cursorPoint(f, "l1", 6), cursorPoint(f, "l1", 11));
    EXPECT_EQ(f.view->selectedText(), QStringLiteral("https"));
    EXPECT_TRUE(f.calls.isEmpty());

    // A drag to the right that stays over the text selects and does not answer.
    const int wordEnd = 4;
    dragTo(f.view->viewport(), cursorPoint(f, "s1", 0), cursorPoint(f, "s1", wordEnd));
    EXPECT_EQ(f.view->selectedText(), QStringLiteral("Zieh"));
    EXPECT_TRUE(f.calls.isEmpty());
    EXPECT_EQ(f.view->viewStateOf("s1")->swipeOffset, 0);
    // The same drag carried on out of the text to the right is the swipe: it answers and leaves
    // no selection.
    drag(f.view->viewport(), cursorPoint(f, "s1", 1), 90);
    EXPECT_EQ(f.calls, QStringList{"reply:s1"});
    EXPECT_TRUE(f.view->selectedText().isEmpty());
    ASSERT_TRUE(testing::waitUntil([&] { return f.view->viewStateOf("s1")->swipeOffset == 0; }));
    // A swipe that starts beside the text (the bubble's edge) answers as before.
    f.calls.clear();
    const QRectF b = f.bubble("s1").bubbleRect();
    drag(f.view->viewport(), f.toViewport("s1", QRectF(b.left() + 4, b.bottom() - 4, 0, 0)), 80);
    EXPECT_EQ(f.calls, QStringList{"reply:s1"});
    ASSERT_TRUE(testing::waitUntil([&] { return f.view->viewStateOf("s1")->swipeOffset == 0; }));
    // A long press on the text still opens the actions.
    f.calls.clear();
    const QPoint p = cursorPoint(f, "s1", 2).toPoint();
    QTest::mousePress(f.view->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    ASSERT_TRUE(testing::waitUntil([&] { return !f.calls.isEmpty(); }));
    QTest::mouseRelease(f.view->viewport(), Qt::LeftButton, Qt::NoModifier, p);
    EXPECT_EQ(f.calls, QStringList{"actions:s1"});
}

}  // namespace
}  // namespace brenvoly
