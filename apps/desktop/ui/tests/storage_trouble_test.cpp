// The App when its data folder misbehaves, as a user meets it: Alice's App on a full disk, with a
// damaged key store or message store, or with a folder that cannot be written; Bob's App, in a
// folder of its own, is the peer. Whatever happens, nothing typed or received is lost without a
// word: the login stays valid, a notice above the tabs says which data cannot be read or written
// and why, a text that could not be kept stays in the composer, a received message is shown or
// said to be unreadable, and a damaged file is left exactly as it was.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "app_root_harness.h"
#include "brenvoly/build_settings.h"
#include "brenvoly_ui/chat/chat_composer.h"
#include "brenvoly_ui/common/snackbar.h"
#include "brenvoly_ui/common/wrapping_label.h"
#include "desktop/providers/incoming_message_dispatcher.h"
#include "desktop/services/desktop_secure_storage_backend.h"
#include "desktop/services/message_store.h"
#include "desktop/ui/chat_panel.h"
#include "desktop/ui/main_screen.h"
#include "desktop/ui/main_shell.h"
#include "desktop/ui/storage_notice_banner.h"
#include "shared/models/jid.h"
#include "support/full_disk.h"
#include "support/read_only_folder.h"
#include "support/wait_until.h"

namespace brenvoly::testing {
namespace {

const QString kAlice = normalizeJid(QStringLiteral("alice"));
const QString kBob = normalizeJid(QStringLiteral("bob"));

class StorageTroubleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Before any store opens: the full disk works in SQLite's file layer.
        FullDisk::install();
        env.server.addAccount(QStringLiteral("alice"), QStringLiteral("pw-alice"));
        env.server.addAccount(QStringLiteral("bob"), QStringLiteral("pw-bob"));
    }
    void TearDown() override { FullDisk::makeRoomEverywhere(); }

    QString folder(const QString& user) const { return dir.path() + QLatin1Char('/') + user; }
    QString support(const QString& user) const { return folder(user) + QStringLiteral("/support"); }
    QString keyFile(const QString& user) const {
        return support(user) + QLatin1Char('/') + QLatin1String(DesktopSecureStorageBackend::kFileName);
    }
    QString messageFile(const QString& user) const {
        return support(user) + QLatin1Char('/') + MessageStore::fileNameForAccount(user);
    }

    // A new App in the user's folder, logged in through its login screen.
    std::unique_ptr<AppRoot> start(const QString& user) {
        auto root = std::make_unique<AppRoot>(env, folder(user));
        EXPECT_TRUE(root->waitReady());
        logIn(*root, user);
        return root;
    }
    static void logIn(AppRoot& root, const QString& user) {
        root.forgetLoginSetUps();
        EXPECT_TRUE(root.loginThroughScreen(user, QStringLiteral("pw-") + user));
        EXPECT_TRUE(root.waitLoginSetUp(user));
        EXPECT_TRUE(waitUntil([&root] { return root.screen<MainScreen>() != nullptr; }));
    }
    static ChatPanel* open(AppRoot& r, const QString& jid) {
        MainScreen* main = r.screen<MainScreen>();
        if (!main) return nullptr;
        main->_selectChat(jid);
        EXPECT_TRUE(waitUntil([&r, jid] {
            MainScreen* m = r.screen<MainScreen>();
            return m && m->chatPanel()->peer() == jid && m->chatPanel()->isVisible();
        }));
        QCoreApplication::processEvents();
        return r.screen<MainScreen>()->chatPanel();
    }
    // Types the text and presses Enter; waits until the App has answered whether it kept it.
    static void typeAndSend(ChatPanel* p, const QString& text) {
        QPlainTextEdit* field = p->composer()->textField();
        field->setFocus();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(waitUntil([p] { return !p->composer()->isSending(); }));
    }
    static std::optional<Message> findBody(AppRoot& r, const QString& peer, const QString& text) {
        for (const Message& m : r.chat().getMessagesForConversation(peer)) {
            if (m.forDisplay().body() == text) return m;
        }
        return std::nullopt;
    }
    // The notice's lines as the user sees them (none while it is hidden).
    static QStringList notice(AppRoot& r) {
        MainShell* shell = r.screen<MainShell>();
        if (!shell || !shell->storageNotice() || !shell->storageNotice()->isVisible()) return {};
        return shell->storageNotice()->lines();
    }
    static bool noticeSays(AppRoot& r, const QString& start) {
        for (const QString& line : notice(r)) {
            if (line.startsWith(start)) return true;
        }
        return false;
    }
    static QByteArray bytesOf(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Alice and Bob write each other once, so both hold a session and a history.
    void talk(AppRoot& alice, AppRoot& bob) {
        ChatPanel* toBob = open(alice, kBob);
        typeAndSend(toBob, QStringLiteral("Vorher von Alice"));
        EXPECT_TRUE(waitUntil([&bob] { return findBody(bob, kAlice, QStringLiteral("Vorher von Alice")).has_value(); }));
        ChatPanel* toAlice = open(bob, kAlice);
        typeAndSend(toAlice, QStringLiteral("Vorher von Bob"));
        EXPECT_TRUE(waitUntil([&alice] { return findBody(alice, kBob, QStringLiteral("Vorher von Bob")).has_value(); }));
    }

    QTemporaryDir dir;
    AppServerEnv env;
};

// A full disk: Enter on a typed message leaves the text in the composer (and the draft), a
// notice says the disk is full, and nothing shows as sent. Once there is room, the same Enter
// sends it and the notice goes.
TEST_F(StorageTroubleTest, FullDiskKeepsTheTypedTextUntilItCanBeKept) {
    auto bob = start(QStringLiteral("bob"));
    auto alice = start(QStringLiteral("alice"));
    ChatPanel* panel = open(*alice, kBob);
    ASSERT_TRUE(panel);
    const QString text = QStringLiteral("Ist die Platte voll?");

    FullDisk::fill(support(QStringLiteral("alice")));
    const int refusedBefore = FullDisk::refusedWrites();
    typeAndSend(panel, text);
    EXPECT_GT(FullDisk::refusedWrites(), refusedBefore);
    EXPECT_EQ(panel->composer()->text(), text);
    EXPECT_FALSE(findBody(*alice, kBob, text).has_value());
    ui::Snackbar* bar = ui::Snackbar::current(panel);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->text(), QStringLiteral("Nicht gesendet: Der Speicher ist voll. Der Text bleibt im Eingabefeld."));
    EXPECT_TRUE(waitUntil([&] {
        return noticeSays(*alice, QStringLiteral("Nachrichten können nicht gespeichert werden: Der Speicher ist voll."));
    }));
    // The draft keeps the text too, beyond a restart of the App.
    EXPECT_TRUE(waitUntil([&] {
        const auto draft = alice->chat().entwurfFuer(kBob);
        return draft && draft->text == text;
    }));
    // The notice is reached with the keyboard and read out.
    StorageNoticeBanner* banner = alice->screen<MainShell>()->storageNotice();
    EXPECT_TRUE(banner->messagesLine()->focusPolicy() & Qt::TabFocus);
    EXPECT_TRUE(banner->messagesLine()->accessibleName().startsWith(QStringLiteral("Hinweis: Nachrichten können nicht")));
    // Pressing Enter again on the full disk changes nothing.
    QTest::keyClick(panel->composer()->textField(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([panel] { return !panel->composer()->isSending(); }));
    EXPECT_EQ(panel->composer()->text(), text);

    FullDisk::makeRoom(support(QStringLiteral("alice")));
    QTest::keyClick(panel->composer()->textField(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([panel] { return panel->composer()->text().isEmpty(); }));
    EXPECT_TRUE(findBody(*alice, kBob, text).has_value());
    EXPECT_TRUE(waitUntil([&] { return findBody(*bob, kAlice, text).has_value(); }));
    EXPECT_TRUE(waitUntil([&] { return notice(*alice).isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return !alice->chat().entwurfFuer(kBob).has_value(); }));
}

// What happens to Alice's data folder while her App is closed.
enum class Damage { truncateKeys, garbleKeys, truncateMessages, garbleMessages, readOnlyFolder };

struct StartUp {
    const char* name;
    Damage damage;
    // How the notice's lines start (keys first).
    QStringList notice;
    // Bob's new message reaches Alice readable (else it shows as unreadable).
    bool readable;
};

class DamagedStartUpTest : public StorageTroubleTest, public ::testing::WithParamInterface<StartUp> {};

// A start-up with a damaged or unwritable store: the login stays valid and the notice says which
// data cannot be read; Alice's answer is not taken (its text stays, nothing shows as sending), a
// new message of Bob's is shown or said to be unreadable, the damaged file is left byte for byte
// as it was, and nothing is written to another folder instead.
TEST_P(DamagedStartUpTest, TellsTheUserAndLeavesTheFileAsItWas) {
    const StartUp& c = GetParam();
    auto bob = start(QStringLiteral("bob"));
    auto alice = start(QStringLiteral("alice"));
    talk(*alice, *bob);
    alice->shutDown();

    const QString keys = keyFile(QStringLiteral("alice"));
    const QString messages = messageFile(QStringLiteral("alice"));
    ASSERT_TRUE(QFileInfo::exists(keys));
    ASSERT_TRUE(QFileInfo::exists(messages));
    QStringList damaged;
    std::unique_ptr<ReadOnlyFolder> readOnly;
    switch (c.damage) {
    case Damage::truncateKeys:
    case Damage::truncateMessages: {
        const QString path = c.damage == Damage::truncateKeys ? keys : messages;
        ASSERT_TRUE(QFile::resize(path, QFileInfo(path).size() / 2));
        damaged = {path};
        break;
    }
    case Damage::garbleKeys:
    case Damage::garbleMessages: {
        const QString path = c.damage == Damage::garbleKeys ? keys : messages;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray garbage(4096, '\0');
        for (int i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 131 + 7) % 251);
        ASSERT_EQ(f.write(garbage), garbage.size());
        f.close();
        damaged = {path};
        break;
    }
    case Damage::readOnlyFolder:
        readOnly = std::make_unique<ReadOnlyFolder>(support(QStringLiteral("alice")));
        if (!readOnly->held()) GTEST_SKIP() << "no read-only folder here: " << readOnly->whyNot().toStdString();
        damaged = {keys, messages};
        break;
    }
    QHash<QString, QByteArray> before;
    for (const QString& path : damaged) before.insert(path, bytesOf(path));
    // The standard data folder of this user: the App must not move its store there.
    const QString standard = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                             QLatin1Char('/') + QString::fromUtf8(settings::kAppId);
    const QString standardMessages = standard + QLatin1Char('/') + MessageStore::fileNameForAccount(QStringLiteral("alice"));
    const bool standardBefore = QFileInfo::exists(standardMessages);
    const QDateTime standardChanged = QFileInfo(standardMessages).lastModified();

    alice->restart();
    ASSERT_TRUE(alice->waitReady());
    logIn(*alice, QStringLiteral("alice"));
    // The login stays valid, and the notice stays on screen.
    EXPECT_TRUE(alice->app().loggedIn());
    EXPECT_TRUE(waitUntil([&] { return notice(*alice).size() == c.notice.size(); })) << c.name;
    const QStringList lines = notice(*alice);
    for (qsizetype i = 0; i < c.notice.size() && i < lines.size(); ++i) {
        EXPECT_TRUE(lines.at(i).startsWith(c.notice.at(i))) << c.name << ": " << lines.at(i).toStdString();
    }

    // Alice answers: nothing can go out, so nothing is taken and nothing shows as sending.
    ChatPanel* panel = open(*alice, kBob);
    ASSERT_TRUE(panel);
    const QString answer = QStringLiteral("Antwort von Alice");
    typeAndSend(panel, answer);
    EXPECT_EQ(panel->composer()->text(), answer) << c.name;
    for (const Message& m : alice->chat().getMessagesForConversation(kBob)) {
        EXPECT_FALSE(m.fromJid() == kAlice && m.status() == MessageStatus::sending) << c.name << ": " << m.body().toStdString();
    }

    // Bob writes: the message shows, readable or said to be unreadable.
    const QString fromBob = QStringLiteral("Neu von Bob");
    typeAndSend(open(*bob, kAlice), fromBob);
    const QString expected = c.readable ? fromBob : IncomingMessageDispatcher::kNoSessionText;
    EXPECT_TRUE(waitUntil([&] { return findBody(*alice, kBob, expected).has_value(); })) << c.name;
    EXPECT_FALSE(findBody(*alice, kBob, answer).has_value()) << c.name;
    EXPECT_FALSE(notice(*alice).isEmpty()) << c.name;

    // The damaged files are exactly as they were, also after the App has ended.
    alice->shutDown();
    if (readOnly) readOnly->release();
    for (const QString& path : damaged) {
        EXPECT_TRUE(bytesOf(path) == before.value(path)) << c.name << ": " << path.toStdString() << " changed";
    }
    EXPECT_EQ(QFileInfo::exists(standardMessages), standardBefore) << c.name;
    if (standardBefore) EXPECT_EQ(QFileInfo(standardMessages).lastModified(), standardChanged) << c.name;
}

const QString kKeysDamaged = QStringLiteral("Schlüssel können nicht gelesen werden: Die Datei ist beschädigt");
const QString kMessagesDamaged = QStringLiteral("Nachrichten können nicht gelesen werden: Die Datei ist beschädigt");

INSTANTIATE_TEST_SUITE_P(
    StartUps, DamagedStartUpTest,
    ::testing::Values(
        StartUp{"key store truncated", Damage::truncateKeys, {kKeysDamaged}, false},
        StartUp{"key store garbled", Damage::garbleKeys, {kKeysDamaged}, false},
        StartUp{"message store truncated", Damage::truncateMessages, {kMessagesDamaged}, true},
        StartUp{"message store garbled", Damage::garbleMessages, {kMessagesDamaged}, true},
        StartUp{"folder read-only",
                Damage::readOnlyFolder,
                {QStringLiteral("Schlüssel können nicht gelesen werden: Der Datenordner ist schreibgeschützt"),
                 QStringLiteral("Nachrichten können nicht gelesen werden: Der Datenordner ist schreibgeschützt")},
                false}),
    [](const ::testing::TestParamInfo<StartUp>& info) {
        QString name = QString::fromLatin1(info.param.name);
        name.replace(QLatin1Char(' '), QLatin1Char('_')).remove(QLatin1Char('-'));
        return name.toStdString();
    });

// The message store refuses a received message while the key store works: the message is shown,
// the user is told it is not kept, and the session does not move past it, so after a new start
// the server's copy opens again and is kept.
TEST_F(StorageTroubleTest, AReceivedMessageTheStoreRefusesOpensAgainAfterARestart) {
    auto bob = start(QStringLiteral("bob"));
    auto alice = start(QStringLiteral("alice"));
    talk(*alice, *bob);
    const QString messages = messageFile(QStringLiteral("alice"));

    FullDisk::fill(messages);
    const QString text = QStringLiteral("Nicht gespeichert, nicht verloren");
    typeAndSend(open(*bob, kAlice), text);
    EXPECT_TRUE(waitUntil([&] { return findBody(*alice, kBob, text).has_value(); }));
    EXPECT_TRUE(waitUntil([&] {
        return noticeSays(*alice, QStringLiteral("Nachrichten können nicht gespeichert werden: Der Speicher ist voll."));
    }));

    FullDisk::makeRoom(messages);
    alice->shutDown();
    alice->restart();
    ASSERT_TRUE(alice->waitReady());
    logIn(*alice, QStringLiteral("alice"));
    // The catch-up brings the server's copy; it opens, readable, and is kept.
    EXPECT_TRUE(waitUntil([&] { return findBody(*alice, kBob, text).has_value(); }));
    EXPECT_FALSE(findBody(*alice, kBob, IncomingMessageDispatcher::kNoSessionText).has_value());
    EXPECT_TRUE(notice(*alice).isEmpty());
    alice->shutDown();
    alice->restart();
    ASSERT_TRUE(alice->waitReady());
    logIn(*alice, QStringLiteral("alice"));
    EXPECT_TRUE(waitUntil([&] { return findBody(*alice, kBob, text).has_value(); }));
}

}  // namespace
}  // namespace brenvoly::testing
