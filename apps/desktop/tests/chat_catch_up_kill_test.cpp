// A client killed with SIGKILL in the middle of a catch-up and started again on the same files
// loses no message and shows none twice. The client runs in a child process (this test binary
// started again with the child test below); the parent kills it at seeded random points while it
// decrypts, stores and saves its sessions, then starts it again until the catch-up is complete.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <sqlite3.h>

#include "desktop/platform/fixed_app_directories.h"
#include "desktop/platform/memory_preferences_store.h"
#include "desktop/providers/chat_provider.h"
#include "desktop/providers/incoming_message_dispatcher.h"
#include "desktop/services/device_identity.h"
#include "desktop/services/encryption_service.h"
#include "desktop/services/message_recall_service.h"
#include "desktop/services/message_store.h"
#include "desktop/services/pre_key_service.h"
#include "desktop/services/session_service.h"
#include "desktop/services/websocket_bridge_service.h"
#include "file_keychain.h"
#include "shared/api/file_upload_service_base.h"
#include "shared/encryption/pre_key_service_base.h"
#include "shared/models/jid.h"
#include "signal_protocol/session/signal_session.h"
#include "signal_protocol/x3dh/pre_key_bundle_parser.h"
#include "signal_protocol/x3dh/x3dh_protocol.h"
#include "support/captured_pre_keys.h"
#include "support/task_wait.h"

namespace brenvoly::testing {
namespace {

const char* kDirVariable = "BRENVOLY_KILL_TEST_DIR";
const QString kSummary = QStringLiteral("KILL-TEST-SUMMARY ");
const QString kAliceJid = normalizeJid(QStringLiteral("alice"));

QString bodyOf(int i) { return QStringLiteral("Nachricht %1 vor dem Absturz").arg(i); }
QString idOf(int i) { return QStringLiteral("k-%1").arg(i); }

// The engine with its store reachable.
class KillTestEngine : public ChatProvider {
public:
    using ChatProvider::ChatProvider;
    MessageStore& store() { return messageStore(); }
};

// ---- The child: one start of Bob's client that catches up from the frame file ------------------

TEST(CatchUpKillChild, DISABLED_CatchUpOnce) {
    const QString dir = QString::fromLocal8Bit(qgetenv(kDirVariable));
    if (dir.isEmpty()) GTEST_SKIP() << "started by CatchUpKillTest only";
    FileKeychain keychain(QDir(dir).filePath(QStringLiteral("keychain")));
    FixedAppDirectories dirs(QDir(dir).filePath(QStringLiteral("bob")));
    EncryptionService keys(dirs, keychain);
    MemoryPreferencesStore prefs;
    DeviceIdentity identity(prefs);
    WebSocketBridgeService bridge(identity);
    PreKeyService preKeys(bridge);
    FileUploadServiceBase upload;
    MessageRecallService recall;
    SessionService session;
    auto engine = std::make_unique<KillTestEngine>(keys, upload, recall, preKeys, session, bridge,
                                                   dirs.applicationSupportDir());
    waitTask(keys.initialize(QStringLiteral("bob")));
    engine->setCurrentUser(QStringLiteral("bob"));
    waitTask(engine->switchAccount(QStringLiteral("bob")));
    waitTask(engine->loadLocalHistory());

    QFile file(QDir(dir).filePath(QStringLiteral("frame.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Json frame = Json::parse(file.readAll().toStdString());
    const std::string newest = frame["payload"]["messages"].back()["timestamp"].get<std::string>();
    engine->handleIncomingMessage(frame);
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine->lastSince() == json::fromStd(newest); }, 120000));
    // The store runs its work in order: this answer comes after every write of the catch-up.
    waitTask(engine->store().contains(kAliceJid, idOf(0)));

    Json summary = Json::object();
    Json ids = Json::array();
    int wrong = 0;
    for (const Message& m : engine->getMessagesForConversation(kAliceJid)) {
        ids.push_back(json::toStd(m.id()));
        const int n = m.id().mid(2).toInt();
        if (m.body() != bodyOf(n)) ++wrong;
    }
    summary["ids"] = std::move(ids);
    summary["wrong"] = wrong;
    std::printf("%s%s\n", kSummary.toUtf8().constData(), json::dump(summary).c_str());
    std::fflush(stdout);
    engine.reset();
    waitTask(keys.dispose());
}

// ---- The parent --------------------------------------------------------------------------------

class CatchUpKillTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Bob's keys, made once in his folder; Alice's session straight from the protocol.
        FileKeychain keychain(dir.filePath(QStringLiteral("keychain")));
        FixedAppDirectories dirs(dir.filePath(QStringLiteral("bob")));
        EncryptionService bob(dirs, keychain);
        waitTask(bob.initialize(QStringLiteral("bob")));
        CapturedPreKeys captured;
        PreKeyServiceBase(captured).uploadPreKeys(bob);
        const auto bundle = signal_protocol::PreKeyBundleParser::parse(captured.bundle);
        ASSERT_TRUE(bundle);
        alice.emplace(signal_protocol::SignalSession::initiate(signal_protocol::generateIdentityKeyPair(), *bundle));
        waitTask(bob.dispose());
        storePath = QDir(dirs.applicationSupportDir()).filePath(MessageStore::fileNameForAccount(QStringLiteral("bob")));
        start = QDateTime::currentDateTimeUtc().addSecs(-3600);
    }

    // Alice seals messages [from, to) into the server's answer, which holds every message so far
    // (the client asks from the beginning after each start).
    void sealUpTo(int to) {
        for (int i = int(elements.size()); i < to; ++i) {
            const QByteArray utf8 = bodyOf(i).toUtf8();
            const signal_protocol::Bytes envelope = alice->encrypt(signal_protocol::Bytes(utf8.begin(), utf8.end()));
            Json body = Json::object();
            body["message"] = json::toStd(json::base64(
                QByteArray(reinterpret_cast<const char*>(envelope.data()), qsizetype(envelope.size()))));
            Json e = Json::object();
            e["id"] = json::toStd(idOf(i));
            e["from"] = json::toStd(kAliceJid);
            e["to"] = json::toStd(normalizeJid(QStringLiteral("bob")));
            e["body"] = json::dump(body);
            e["timestamp"] = json::toStd(json::isoUtc(start.addMSecs(i)));
            elements.push_back(std::move(e));
        }
        Json payload = Json::object();
        payload["messages"] = elements;
        payload["since"] = "1970-01-01T00:00:00.000Z";
        Json frame = Json::object();
        frame["type"] = "messages_since";
        frame["payload"] = std::move(payload);
        QFile file(dir.filePath(QStringLiteral("frame.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray::fromStdString(json::dump(frame)));
    }

    // Rows of Alice's messages in Bob's store, read beside the running child (0 before the file
    // has its table).
    int storedRows() const {
        sqlite3* db = nullptr;
        int count = 0;
        if (sqlite3_open_v2(QFile::encodeName(storePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 1000);
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT count(*) FROM messages", -1, &stmt, nullptr) == SQLITE_OK &&
                sqlite3_step(stmt) == SQLITE_ROW) {
                count = sqlite3_column_int(stmt, 0);
            }
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return count;
    }

    void startChild(QProcess& child) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kDirVariable), dir.path());
        // The child runs its one test whatever shard of the suite this process is.
        environment.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
        environment.remove(QStringLiteral("GTEST_SHARD_INDEX"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=CatchUpKillChild.DISABLED_CatchUpOnce"),
                     QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForStarted(30000));
    }

    // Starts the client and kills it once `rowsAtLeast` rows are stored and `delay` has passed
    // after that. False when the client finished first.
    bool killedRun(int rowsAtLeast, std::chrono::microseconds delay) {
        QProcess child;
        startChild(child);
        while (child.state() == QProcess::Running && storedRows() < rowsAtLeast) QThread::usleep(200);
        QThread::usleep(static_cast<unsigned long>(delay.count()));
        const bool running = child.state() == QProcess::Running;
        if (running) ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
        child.waitForFinished(60000);
        return running && child.exitStatus() == QProcess::CrashExit;
    }

    // Starts the client and lets it finish; the ids it shows.
    QStringList completeRun() {
        QProcess child;
        startChild(child);
        EXPECT_TRUE(child.waitForFinished(180000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().right(2000).toStdString();
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const qsizetype at = out.indexOf(kSummary);
        if (at < 0) {
            ADD_FAILURE() << "no summary from the client";
            return {};
        }
        const Json summary = Json::parse(out.mid(at + kSummary.size()).section(QLatin1Char('\n'), 0, 0).toStdString());
        EXPECT_EQ(summary["wrong"].get<int>(), 0);
        QStringList ids;
        for (const Json& id : summary["ids"]) ids << json::fromStd(id.get<std::string>());
        return ids;
    }

    // Empty when `shown` holds the ids k-0 .. k-(n-1) once each, in order; else what differs.
    static std::string difference(const QStringList& shown, int n) {
        QStringList missing;
        QStringList doubled;
        QSet<QString> seen;
        for (const QString& id : shown) {
            if (seen.contains(id)) doubled << id;
            seen.insert(id);
        }
        for (int i = 0; i < n; ++i) {
            if (!seen.contains(idOf(i))) missing << idOf(i);
        }
        QStringList expected;
        for (int i = 0; i < n; ++i) expected << idOf(i);
        if (missing.isEmpty() && doubled.isEmpty() && shown == expected) return {};
        return QStringLiteral("%1 shown; missing: %2; shown twice: %3; in order: %4")
            .arg(shown.size())
            .arg(missing.mid(0, 10).join(QLatin1Char(' ')), doubled.mid(0, 10).join(QLatin1Char(' ')),
                 shown == expected ? QStringLiteral("yes") : QStringLiteral("no"))
            .toStdString();
    }

    QTemporaryDir dir;
    std::optional<signal_protocol::SignalSession> alice;
    Json elements = Json::array();
    QString storePath;
    QDateTime start;
};

TEST_F(CatchUpKillTest, KilledAnywhereInTheCatchUpLosesAndDoublesNothing) {
    constexpr int kMessages = 500;
    constexpr int kRounds = 6;
    std::mt19937 random(20261216);
    sealUpTo(kMessages);

    QElapsedTimer timer;
    timer.start();
    int kills = 0;
    QStringList killedAt;
    for (int round = 0; round < kRounds; ++round) {
        // At least one whole batch is left behind each kill point, so a loaded machine cannot let
        // the client finish inside the delay.
        constexpr int kLeft = 101;
        const int stored = storedRows();
        if (stored >= kMessages - kLeft) break;
        // Somewhere in the next batches: after a number of stored rows, then a few milliseconds
        // more, so the kill falls while decrypting, storing or saving the sessions.
        const int rows = std::uniform_int_distribution<int>(stored, std::min(kMessages - kLeft, stored + 60))(random);
        const auto delay = std::chrono::microseconds(std::uniform_int_distribution<int>(0, 6000)(random));
        if (killedRun(rows, delay)) {
            ++kills;
            killedAt << QStringLiteral("%1 rows+%2us (had %3)").arg(rows).arg(delay.count()).arg(storedRows());
        }
    }
    EXPECT_GE(kills, 3) << "the client finished before most kills";

    // Started once more on the same files: every message once, in order, none lost.
    const QStringList shown = completeRun();
    EXPECT_EQ(difference(shown, kMessages), "");
    EXPECT_EQ(storedRows(), kMessages);

    // The session goes on: later messages still arrive.
    sealUpTo(kMessages + 5);
    EXPECT_EQ(difference(completeRun(), kMessages + 5), "");
    EXPECT_EQ(storedRows(), kMessages + 5);
    std::printf("kill test: %d kills in %d rounds (%s), %d messages, %.1f s\n", kills, kRounds,
                killedAt.join(QStringLiteral(", ")).toUtf8().constData(), kMessages + 5,
                timer.nsecsElapsed() / 1e9);
}

}  // namespace
}  // namespace brenvoly::testing
