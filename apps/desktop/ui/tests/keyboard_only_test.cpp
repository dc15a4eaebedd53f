// The App used with the keyboard alone, against the loopback test server, as a person who does
// not use a mouse uses it: every key goes to the widget that holds the focus, and the way from
// one control to the next is Tab, the arrow keys, Enter, the menu key and Escape. The person
// logs in, finds a conversation in the list, answers a message with a quote, reacts to it, and
// opens a picture and closes it again. The peers are complete Apps of their own; what arrives
// there is the proof that the keys did what they say.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app_root_harness.h"
#include "brenvoly_ui/chat/chat_composer.h"
#include "brenvoly_ui/chat/chat_timeline_view.h"
#include "brenvoly_ui/chat/image_lightbox.h"
#include "brenvoly_ui/chat/message_bubble.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "desktop/ui/chat_panel.h"
#include "desktop/ui/conversation_list.h"
#include "desktop/ui/main_screen.h"
#include "shared/models/jid.h"
#include "shared/models/signal_reaction.h"
#include "shared/util/async.h"
#include "support/media_samples.h"
#include "support/wait_until.h"

namespace brenvoly::testing {
namespace {

const QString kAlice = normalizeJid(QStringLiteral("alice"));
const QString kBob = normalizeJid(QStringLiteral("bob"));
const QString kCarol = normalizeJid(QStringLiteral("carol"));

// Enough presses to walk every focusable control of a screen once.
constexpr int kMaxTabs = 80;

QWidget* focused() { return QApplication::focusWidget(); }

// True when `w` is `ancestor` or lies inside it.
bool within(const QWidget* w, const QWidget* ancestor) {
    for (; w; w = w->parentWidget()) {
        if (w == ancestor) return true;
    }
    return false;
}

// Where a key goes: the focused widget, else the active window (as the platform delivers it).
QWidget* keyTarget() { return focused() ? focused() : QApplication::activeWindow(); }

// One key to whatever holds the focus; false when nothing could take it.
[[nodiscard]] bool press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = keyTarget();
    if (!target) return false;
    QTest::keyClick(target, key, modifiers);
    return true;
}

[[nodiscard]] bool type(const QString& text) {
    QWidget* target = keyTarget();
    if (!target) return false;
    QTest::keyClicks(target, text);
    return true;
}

// Tab (or Shift+Tab) until the focus satisfies `reached`; false when a full walk never gets there.
[[nodiscard]] bool tabUntil(const std::function<bool(QWidget*)>& reached, bool backwards = false) {
    for (int i = 0; i <= kMaxTabs; ++i) {
        if (focused() && reached(focused())) return true;
        if (!press(Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier)) return false;
        QCoreApplication::processEvents();
    }
    return false;
}

// The text a focused button shows or reads out.
QString buttonLabel(QWidget* w) {
    auto* button = qobject_cast<QAbstractButton*>(w);
    if (!button) return {};
    return button->accessibleName().isEmpty() ? button->text() : button->accessibleName();
}

class KeyboardOnlyTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.server.addAccount(QStringLiteral("alice"), QStringLiteral("pw-alice"));
        env.server.addAccount(QStringLiteral("bob"), QStringLiteral("pw-bob"));
        env.server.addAccount(QStringLiteral("carol"), QStringLiteral("pw-carol"));
    }

    // A peer's App, logged in by the harness (its keyboard is not what is tested).
    std::unique_ptr<AppRoot> startPeer(const QString& folder, const QString& user) {
        auto root = std::make_unique<AppRoot>(env, dir.path() + QLatin1Char('/') + folder);
        EXPECT_TRUE(root->waitReady());
        root->window().resize(900, 700);
        root->window().show();
        EXPECT_TRUE(root->loginThroughScreen(user, QStringLiteral("pw-") + user));
        EXPECT_TRUE(root->waitLoginSetUp(user));
        EXPECT_TRUE(waitUntil([&root] { return root->screen<MainScreen>() != nullptr; }));
        return root;
    }

    static std::optional<Message> findBody(AppRoot& r, const QString& peer, const QString& text) {
        for (const Message& m : r.chat().getMessagesForConversation(peer)) {
            if (m.forDisplay().body() == text) return m;
        }
        return std::nullopt;
    }
    static std::optional<Message> findType(AppRoot& r, const QString& peer, MessageType type) {
        for (const Message& m : r.chat().getMessagesForConversation(peer)) {
            if (m.forDisplay().type() == type) return m;
        }
        return std::nullopt;
    }

    // The message of the timeline row that has the keyboard focus.
    static QString focusedMessageId(ChatTimelineView* view) {
        const int row = view->focusedRow();
        const MessageBubble* bubble = row >= 0 ? view->bubbleAt(row) : nullptr;
        return bubble ? bubble->message().id() : QString();
    }

    // The open overlay on `window` that holds the focus (after it opened, by keys).
    static ui::ModalOverlay* focusedOverlay(QWidget* window) {
        for (ui::ModalOverlay* o : ui::ModalOverlay::openOverlays(window)) {
            if (within(focused(), o)) return o;
        }
        return nullptr;
    }

    // In the overlay that has the focus, Tab to the button `label` and press it with Enter.
    [[nodiscard]] static bool chooseInOverlay(QWidget* window, const QString& label) {
        if (!waitUntil([window] { return focusedOverlay(window) != nullptr; })) return false;
        ui::ModalOverlay* overlay = focusedOverlay(window);
        if (!tabUntil([&label](QWidget* w) { return buttonLabel(w) == label; })) return false;
        if (!press(Qt::Key_Return)) return false;
        QPointer<ui::ModalOverlay> gone(overlay);
        return waitUntil([gone] { return !gone || gone->isFinished(); });
    }

    // Shows `window` in front and Tabs on the login screen to the user-name field (a text field
    // that shows what is typed).
    [[nodiscard]] static bool showAndTabToUserName(QMainWindow& window) {
        window.resize(1200, 800);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        if (!QTest::qWaitForWindowActive(&window)) return false;
        return tabUntil([&](QWidget* w) {
            auto* field = qobject_cast<QLineEdit*>(w);
            return field && within(w, &window) && field->echoMode() == QLineEdit::Normal;
        });
    }

    QTemporaryDir dir;
    AppServerEnv env;
};

// Log in, open a chat, answer a message, react to it, open a picture and close it: keys only.
TEST_F(KeyboardOnlyTest, LogInAnswerReactAndViewAPictureWithTheKeyboardAlone) {
    std::unique_ptr<AppRoot> bob = startPeer(QStringLiteral("bob"), QStringLiteral("bob"));
    std::unique_ptr<AppRoot> carol = startPeer(QStringLiteral("carol"), QStringLiteral("carol"));

    // Alice's App, its window in front, no stored login.
    AppRoot alice(env, dir.path() + QStringLiteral("/alice"));
    ASSERT_TRUE(alice.waitReady());
    QMainWindow& window = alice.window();

    // The login screen: Tab reaches the user-name field, Tab goes on to the password field.
    ASSERT_TRUE(showAndTabToUserName(window));
    ASSERT_TRUE(type(QStringLiteral("alice")));
    ASSERT_TRUE(press(Qt::Key_Tab));
    auto* passwordField = qobject_cast<QLineEdit*>(focused());
    ASSERT_NE(passwordField, nullptr);
    EXPECT_EQ(passwordField->echoMode(), QLineEdit::Password);
    ASSERT_TRUE(type(QStringLiteral("pw-alice")));
    ASSERT_TRUE(press(Qt::Key_Return));
    ASSERT_TRUE(alice.waitLoginSetUp(QStringLiteral("alice")));
    ASSERT_TRUE(waitUntil([&] { return alice.screen<MainScreen>() != nullptr; }));
    MainScreen* main = alice.screen<MainScreen>();

    // Bob writes and sends a picture, then Carol writes: Carol's chat is the newest, Bob's below.
    const QString question = QStringLiteral("Wie war die Reise?");
    const QString carolsLine = QStringLiteral("Bis morgen!");
    startDetached(bob->chat().sendMessage(kAlice, question), QStringLiteral("test: bob writes"));
    ASSERT_TRUE(waitUntil([&] { return findBody(alice, kBob, question).has_value(); }));
    startDetached(bob->chat().sendFileMessage(kAlice, pngOf(80, 60, Qt::darkMagenta), QStringLiteral("hafen.png"),
                                              QStringLiteral("image/png")),
                  QStringLiteral("test: bob sends a picture"));
    ASSERT_TRUE(waitUntil([&] { return findType(alice, kBob, MessageType::image).has_value(); }));
    startDetached(carol->chat().sendMessage(kAlice, carolsLine), QStringLiteral("test: carol writes"));
    ASSERT_TRUE(waitUntil([&] { return findBody(alice, kCarol, carolsLine).has_value(); }));
    const Message asked = *findBody(alice, kBob, question);
    const Message picture = *findType(alice, kBob, MessageType::image);

    // Tab reaches the conversation list; its first entry is Carol's, Down moves to Bob's.
    QListView* list = nullptr;
    ASSERT_TRUE(tabUntil([&](QWidget* w) {
        list = qobject_cast<QListView*>(w);
        return list && within(w, main) && list->model() && list->model()->rowCount() >= 2;
    }));
    ASSERT_TRUE(waitUntil([list] { return list->currentIndex().isValid(); }));
    const auto currentJid = [list] { return list->currentIndex().data(ConversationListModel::JidRole).toString(); };
    ASSERT_EQ(currentJid(), kCarol);
    ASSERT_TRUE(press(Qt::Key_Down));
    ASSERT_EQ(currentJid(), kBob);
    ASSERT_TRUE(press(Qt::Key_Return));
    ChatPanel* panel = main->chatPanel();
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible() && panel->peer() == kBob; }));
    // An opened chat puts the focus in its composer.
    ASSERT_TRUE(waitUntil([panel] { return focused() == panel->composer()->textField(); }));
    ChatTimelineView* timeline = panel->timeline();
    ASSERT_TRUE(waitUntil([&] {
        return timeline->rowOfMessage(asked.id()) >= 0 && timeline->rowOfMessage(picture.id()) >= 0;
    }));

    // Into the timeline by Tab (either way round); the focus lands on a message row, Up and
    // Down move between them.
    ASSERT_TRUE(tabUntil([timeline](QWidget* w) { return w == timeline; }, true));
    ASSERT_TRUE(waitUntil([&] { return !focusedMessageId(timeline).isEmpty(); }));
    for (int i = 0; i < 20 && focusedMessageId(timeline) != asked.id(); ++i) ASSERT_TRUE(press(Qt::Key_Up));
    ASSERT_EQ(focusedMessageId(timeline), asked.id());

    // Shift+F10 opens the message's actions; "Antworten" puts the quote over the composer and the
    // focus in its field; Enter sends.
    ASSERT_TRUE(press(Qt::Key_F10, Qt::ShiftModifier));
    ASSERT_TRUE(chooseInOverlay(&window, QStringLiteral("Antworten")));
    QPlainTextEdit* field = panel->composer()->textField();
    ASSERT_TRUE(waitUntil([field] { return focused() == field; }));
    const QString answer = QStringLiteral("Wunderbar, danke!");
    ASSERT_TRUE(type(answer));
    ASSERT_TRUE(press(Qt::Key_Return));
    ASSERT_TRUE(waitUntil([&] { return findBody(*bob, kAlice, answer).has_value(); }));
    const Message reply = *findBody(*bob, kAlice, answer);
    ASSERT_TRUE(reply.forDisplay().replyToId().has_value());
    EXPECT_EQ(*reply.forDisplay().replyToId(), asked.id());
    const auto& meta = reply.forDisplay().metadata();
    ASSERT_TRUE(meta && meta->is_object() && meta->contains("replyFallbackText"));
    EXPECT_EQ(QString::fromStdString((*meta)["replyFallbackText"].get<std::string>()), question);

    // Back into the timeline; the row keeps its focus. The menu key opens the actions again,
    // "Reaktion" the reaction picker, and a reaction is chosen with Enter.
    ASSERT_TRUE(tabUntil([timeline](QWidget* w) { return w == timeline; }, true));
    ASSERT_EQ(focusedMessageId(timeline), asked.id());
    ASSERT_TRUE(press(Qt::Key_Menu));
    ASSERT_TRUE(chooseInOverlay(&window, QStringLiteral("Reaktion")));
    const SignalReaction chosen = SignalReaction::values().at(1);
    ASSERT_TRUE(chooseInOverlay(&window, chosen.label()));
    ASSERT_TRUE(waitUntil([&] {
        const auto m = findBody(*bob, kAlice, question);
        return m && m->reactions().values().contains(chosen.emoji());
    }));
    ASSERT_TRUE(waitUntil([&] { return focused() == timeline; }));

    // The picture: Down to its row, Right onto the picture, Enter opens the viewer; Escape closes
    // it and the focus is back on the picture in the timeline.
    for (int i = 0; i < 20 && focusedMessageId(timeline) != picture.id(); ++i) ASSERT_TRUE(press(Qt::Key_Down));
    ASSERT_EQ(focusedMessageId(timeline), picture.id());
    ASSERT_TRUE(press(Qt::Key_Right));
    ASSERT_TRUE(press(Qt::Key_Return));
    ASSERT_TRUE(waitUntil([panel] { return panel->lightbox() && panel->lightbox()->isVisible(); }));
    EXPECT_TRUE(waitUntil([panel] { return within(focused(), panel->lightbox()); }));
    ASSERT_TRUE(press(Qt::Key_Escape));
    ASSERT_TRUE(waitUntil([panel] { return !panel->lightbox(); }));
    ASSERT_TRUE(waitUntil([timeline] { return focused() == timeline; }));
    EXPECT_EQ(focusedMessageId(timeline), picture.id());
    EXPECT_TRUE(timeline->isVisible());
}

// Right after logging in by keys, before any further Tab, the window's shortcuts work: the
// control that held the focus went away with the login screen, and Ctrl+N (which the empty chat
// pane names) opens the new-chat dialog all the same.
TEST_F(KeyboardOnlyTest, ShortcutsWorkRightAfterLoggingIn) {
    AppRoot alice(env, dir.path() + QStringLiteral("/alice"));
    ASSERT_TRUE(alice.waitReady());
    QMainWindow& window = alice.window();
    ASSERT_TRUE(showAndTabToUserName(window));
    ASSERT_TRUE(type(QStringLiteral("alice")));
    ASSERT_TRUE(press(Qt::Key_Tab));
    ASSERT_TRUE(type(QStringLiteral("pw-alice")));
    ASSERT_TRUE(press(Qt::Key_Return));
    ASSERT_TRUE(alice.waitLoginSetUp(QStringLiteral("alice")));
    ASSERT_TRUE(waitUntil([&] { return alice.screen<MainScreen>() != nullptr; }));
    MainScreen* main = alice.screen<MainScreen>();
    ASSERT_TRUE(waitUntil([main] { return main->isVisible(); }));
    QCoreApplication::processEvents();

    ASSERT_TRUE(press(Qt::Key_N, Qt::ControlModifier));
    ASSERT_TRUE(waitUntil([main] { return main->newChatDialog() != nullptr; }));
    EXPECT_TRUE(within(focused(), main->newChatDialog()));
}

}  // namespace
}  // namespace brenvoly::testing
