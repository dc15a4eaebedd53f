// The test server as a program, so the app can be tried locally against it.
//   BRENVOLY_TEST_SERVER_PORT  port on 127.0.0.1 (default 8443)
//   BRENVOLY_TEST_CA_FILE      where the run's CA certificate is written (default: temp folder)
//   BRENVOLY_TEST_ACCOUNTS     "user:password,user:password" (default: two demo accounts)
//   BRENVOLY_TEST_INVITE       invitation code for registrations (default "BRENVOLY-TEST")
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <cstdio>

#include "support/test_ca.h"
#include "support/test_chat_server.h"
#include "support/test_draft_server.h"
#include "support/test_key_server.h"
#include "support/test_rest_api.h"
#include "support/test_server.h"

namespace {
// Flushes after each line, so the output shows up at once even when stdout is a pipe or a file and
// would otherwise be buffered in blocks.
void say(const QString& line) {
    std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    using brenvoly::testing::TestCa;
    using brenvoly::testing::TestServer;

    bool ok = false;
    quint16 port = static_cast<quint16>(qEnvironmentVariableIntValue("BRENVOLY_TEST_SERVER_PORT", &ok));
    // ok is false when the variable is unset or not a number. 0 is turned away as well: listen()
    // would take it as any free port, and a client could not know in advance which one to use.
    if (!ok || port == 0) {
        port = 8443;
    }
    QString caFile = qEnvironmentVariable("BRENVOLY_TEST_CA_FILE");
    if (caFile.isEmpty()) {
        caFile = QDir::temp().filePath(QStringLiteral("brenvoly_test_ca.pem"));
    }
    QString accounts = qEnvironmentVariable("BRENVOLY_TEST_ACCOUNTS");
    if (accounts.isEmpty()) {
        accounts = QStringLiteral("alice:alice-test,bob:bob-test");
    }

    QFile out(caFile);
    // Opening truncates, so nothing of an earlier run's certificate stays in the file. write()
    // answers -1 on failure. Either failure ends the program before anything listens, since a
    // client needs this certificate to verify the server.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(TestCa::instance().caPem()) < 0) {
        say(QStringLiteral("test server: cannot write the CA certificate to %1").arg(caFile));
        return 1;
    }
    out.close();

    TestServer server;
    // The helpers hold on to the server they are built with and are declared after it, so on the
    // way out they are destroyed first and the server last.
    brenvoly::testing::TestChatServer chatServer(server);    // message store, catch-up, conversation list
    brenvoly::testing::TestKeyServer keyServer(server);      // pre-keys, bundles, history backup
    brenvoly::testing::TestDraftServer draftServer(server);  // sealed drafts per user and peer
    for (const QString& entry : accounts.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        // Only the first colon splits: "bob:a:b" gives user "bob" and password "a:b". An entry
        // with no colon (-1) or nothing before it (0) is skipped without a message.
        if (colon <= 0) {
            continue;
        }
        // Only the name is trimmed. Blanks in the password count, so "bob: x" has the password "
        // x".
        server.addAccount(entry.left(colon).trimmed(), entry.mid(colon + 1));
        say(QStringLiteral("test server: account %1").arg(entry.left(colon).trimmed()));
    }
    // The REST side; registrations need an invitation code (BRENVOLY_TEST_INVITE, default below).
    brenvoly::testing::TestRestApi rest(server);
    QString invite = qEnvironmentVariable("BRENVOLY_TEST_INVITE");
    if (invite.isEmpty()) {
        invite = QStringLiteral("BRENVOLY-TEST");
    }
    rest.addInviteCode(invite, /*reusable=*/true);
    say(QStringLiteral("test server: invitation code %1").arg(invite));
    if (!server.listen(port)) {
        say(QStringLiteral("test server: cannot listen on 127.0.0.1:%1").arg(port));
        return 1;
    }

    // Connecting after listen() misses nothing, because sockets are served only once app.exec()
    // runs the event loop.
    QObject::connect(&server, &TestServer::clientConnected, [](quint64 id) {
        say(QStringLiteral("test server: connection %1 opened").arg(id));
    });
    QObject::connect(&server, &TestServer::clientAuthenticated, [](quint64 id, const QString& user) {
        say(QStringLiteral("test server: connection %1 authenticated as %2").arg(id).arg(user));
    });
    QObject::connect(&server, &TestServer::clientDisconnected, [](quint64 id, const QString& user) {
        say(QStringLiteral("test server: connection %1 (%2) closed").arg(id).arg(user));
    });
    QObject::connect(&server, &TestServer::frameReceived, [](const QString& user, const QString& type) {
        // arg() with two strings fills both places in one pass, so a frame type that itself
        // contains "%2" is printed as it came.
        say(QStringLiteral("test server: frame %1 from %2").arg(type, user.isEmpty() ? QStringLiteral("-") : user));
    });

    say(QStringLiteral("test server: listening on %1 and %2")
            .arg(server.wsUrl().toString(), server.httpsUrl().toString()));
    say(QStringLiteral("test server: CA certificate written to %1").arg(caFile));
    return app.exec();
}
