// The HTTPS exchange: its helpers, the bound on an answer's size and the refusal of answers that
// did not arrive whole, against the loopback TLS test server.
#include "shared/api/http_exchange.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include "shared/api/support_api.h"
#include "support/gzip_body.h"
#include "support/rest_test_env.h"
#include "support/task_wait.h"

using namespace brenvoly;
using namespace std::chrono_literals;

TEST(QuotedFormValueTest, KeepsQuotesAndLineBreaksOutOfTheHeader) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("bild.png"), QStringLiteral("bild.png")},
        {QStringLiteral("bild \"1\".png"), QStringLiteral("bild %221%22.png")},
        {QStringLiteral("a\r\nContent-Type: x"), QStringLiteral("a%0D%0AContent-Type: x")},
        {QString::fromUtf8("Grüße; name=x.txt"), QString::fromUtf8("Grüße; name=x.txt")},
        {QString(), QString()},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(quotedFormValue(in), out) << in.toStdString();
    }
}

// An answer longer than the bound fails like a network error, whether its length is announced
// (even when the bytes never come) or it arrives in chunks without one; an answer of exactly the
// bound arrives whole.
TEST(HttpAnswerBound, LongerAnswersFailAsTheyArrive) {
    brenvoly::testing::RestTestEnv env;
    constexpr qint64 kBound = 256 * 1024;
    const QByteArray filler(64 * 1024, 'x');
    // Each path answers as its name says, the body being `n` bytes.
    env.server.http().route(QStringLiteral("/sized/<arg>/<arg>"), [&](const QString& how, qint64 n,
                                                                     const QHttpServerRequest&,
                                                                     QHttpServerResponder&& responder) {
        if (how == QLatin1String("whole")) {
            responder.write(QByteArray(n, 'x'), "application/json");
            return;
        }
        responder.writeStatusLine(QHttpServerResponder::StatusCode::Ok);
        responder.writeHeader("Content-Type", "application/json");
        if (how == QLatin1String("announced")) {
            // The length is announced, then only a few bytes come and the connection stays open.
            responder.writeHeader("Content-Length", QByteArray::number(n));
            responder.writeBody("{\"a\":");
            return;
        }
        responder.writeHeader("Transfer-Encoding", "chunked");
        for (qint64 sent = 0; sent < n; sent += filler.size()) {
            const QByteArray piece = filler.left(std::min<qint64>(filler.size(), n - sent));
            responder.writeBody(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        }
        responder.writeBody("0\r\n\r\n");
    });
    struct Case {
        const char* how;
        qint64 bytes;
        bool refused;
    };
    for (const Case& k : {Case{"whole", kBound + 1, true}, Case{"announced", qint64(1) << 40, true},
                          Case{"chunked", 16 * kBound, true}, Case{"whole", kBound, false},
                          Case{"chunked", kBound, false}}) {
        SCOPED_TRACE(std::string(k.how) + " " + std::to_string(k.bytes));
        HttpOptions options = env.http(20s);
        options.maxAnswerBytes = kBound;
        QNetworkAccessManager network;
        const QUrl url(env.origin() + QStringLiteral("/sized/%1/%2").arg(QString::fromLatin1(k.how)).arg(k.bytes));
        if (k.refused) {
            try {
                brenvoly::testing::waitTask(sendHttp(network, "GET", url, {}, {}, options));
                ADD_FAILURE() << "the answer was taken";
            } catch (const ApiAnswerTooLargeError& e) {
                EXPECT_NE(std::string(e.what()).find(std::to_string(kBound)), std::string::npos) << e.what();
            } catch (const std::exception& e) {
                ADD_FAILURE() << "another failure: " << e.what();
            }
        } else {
            const HttpAnswer answer = brenvoly::testing::waitTask(sendHttp(network, "GET", url, {}, {}, options));
            EXPECT_EQ(answer.statusCode, 200);
            EXPECT_EQ(answer.body.size(), k.bytes);
        }
    }
}

namespace {

// Closes every connection the server holds once the bytes written so far are out.
void closeServerConnections(brenvoly::testing::RestTestEnv& env) {
    QTimer::singleShot(0, &env.server, [&env] {
        for (QTcpServer* listening : env.server.http().servers()) {
            for (QTcpSocket* socket : listening->findChildren<QTcpSocket*>()) socket->disconnectFromHost();
        }
    });
}

}  // namespace

// An answer that did not arrive whole, or came compressed, fails like a network error whatever
// its status, so what the caller showed stays; whole answers, with an error status too, arrive
// as they were sent. Every request asks for the answer as it is ("identity").
TEST(HttpAnswerWhole, CutOrCompressedAnswersFail) {
    brenvoly::testing::RestTestEnv env;
    // The start of a trust-level answer parses on its own.
    const QByteArray answer = "{\"level\":3,\"label\":\"Vertraut\",\"notes\":\"" + QByteArray(1200, 'n') + "\"}";
    const QByteArray cutAfter = answer.left(247);
    QByteArray corrupt = brenvoly::testing::gzipped(answer);
    for (qsizetype i = 12; i < corrupt.size() - 8; i += 7) corrupt[i] = char(corrupt[i] ^ 0x5a);
    const QByteArray bomb = brenvoly::testing::gzippedZeros(qint64(64) * 1024 * 1024);
    QStringList askedEncodings;

    env.server.http().route(QStringLiteral("/answer/<arg>"), [&](const QString& how, const QHttpServerRequest& request,
                                                                 QHttpServerResponder&& responder) {
        askedEncodings << QString::fromLatin1(request.value("accept-encoding"));
        const bool failed = how.startsWith(QLatin1String("failed-"));
        const QString kind = failed ? how.mid(7) : how;
        responder.writeStatusLine(failed ? QHttpServerResponder::StatusCode::InternalServerError
                                         : QHttpServerResponder::StatusCode::Ok);
        responder.writeHeader("Content-Type", "application/json");
        if (kind == QLatin1String("whole")) {
            responder.writeHeader("Content-Length", QByteArray::number(answer.size()));
            responder.writeBody(answer);
        } else if (kind == QLatin1String("cut")) {
            responder.writeHeader("Content-Length", QByteArray::number(answer.size()));
            responder.writeBody(cutAfter);
            closeServerConnections(env);
        } else if (kind == QLatin1String("chunks-short-of-length")) {
            // Whole as a chunked stream, which ends in order, but short of the length beside it.
            responder.writeHeader("Content-Length", QByteArray::number(answer.size()));
            responder.writeHeader("Transfer-Encoding", "chunked");
            responder.writeBody(QByteArray::number(cutAfter.size(), 16) + "\r\n" + cutAfter + "\r\n0\r\n\r\n");
        } else if (kind == QLatin1String("cut-chunk")) {
            responder.writeHeader("Transfer-Encoding", "chunked");
            responder.writeBody(QByteArray::number(answer.size(), 16) + "\r\n" + cutAfter);
            closeServerConnections(env);
        } else {
            const QByteArray& body = kind == QLatin1String("gzip") ? brenvoly::testing::gzipped(answer)
                                     : kind == QLatin1String("corrupt-gzip") ? corrupt
                                                                             : bomb;
            responder.writeHeader("Content-Encoding", "gzip");
            responder.writeHeader("Content-Length", QByteArray::number(body.size()));
            responder.writeBody(body);
        }
    });
    struct Case {
        const char* how;
        int status;  // 0: fails
    };
    for (const Case& k : {Case{"whole", 200}, Case{"failed-whole", 500}, Case{"cut", 0}, Case{"failed-cut", 0},
                          Case{"cut-chunk", 0}, Case{"chunks-short-of-length", 0}, Case{"gzip", 0}, Case{"corrupt-gzip", 0}, Case{"gzip-bomb", 0},
                          Case{"whole", 200}}) {
        SCOPED_TRACE(k.how);
        HttpOptions options = env.http(20s);
        QNetworkAccessManager network;
        const QUrl url(env.origin() + QStringLiteral("/answer/") + QString::fromLatin1(k.how));
        askedEncodings.clear();
        if (k.status == 0) {
            try {
                const HttpAnswer taken = brenvoly::testing::waitTask(sendHttp(network, "GET", url, {}, {}, options));
                ADD_FAILURE() << "taken: status " << taken.statusCode << ", " << taken.body.size() << " bytes";
            } catch (const ApiAnswerTooLargeError& e) {
                ADD_FAILURE() << "refused for its size: " << e.what();
            } catch (const ApiTransportError&) {
            } catch (const std::exception& e) {
                ADD_FAILURE() << "another failure: " << e.what();
            }
        } else {
            const HttpAnswer taken = brenvoly::testing::waitTask(sendHttp(network, "GET", url, {}, {}, options));
            EXPECT_EQ(taken.statusCode, k.status);
            EXPECT_EQ(taken.body, answer);
        }
        EXPECT_EQ(askedEncodings, QStringList{QStringLiteral("identity")});
    }
}

// A caller's error path runs for an answer cut short even when its start parses as a whole
// (the rest would have been spaces): the ticket list fails with the connection error instead of
// being taken.
TEST(HttpAnswerWhole, ACutListIsAConnectionErrorOfItsCaller) {
    brenvoly::testing::RestTestEnv env;
    QByteArray list = R"({"tickets":[{"id":"t1","subject":"Betreff 1"},{"id":"t2","subject":"Betreff 2"},)"
                      R"({"id":"t3","subject":"Betreff 3"}]})";
    const qsizetype parsedPart = list.size();
    list.append(QByteArray(1247 - list.size(), ' '));
    env.server.http().route(QStringLiteral("/<arg>/api/support/tickets"), [&](const QString& how, const QHttpServerRequest&,
                                                                             QHttpServerResponder&& responder) {
        responder.writeStatusLine(QHttpServerResponder::StatusCode::Ok);
        responder.writeHeader("Content-Type", "application/json");
        responder.writeHeader("Content-Length", QByteArray::number(list.size()));
        if (how == QLatin1String("whole")) {
            responder.writeBody(list);
            return;
        }
        responder.writeBody(list.left(parsedPart + 10));
        closeServerConnections(env);
    });
    for (const char* how : {"cut", "whole"}) {
        SCOPED_TRACE(how);
        SupportEndpoint endpoint{env.origin() + QLatin1Char('/') + QLatin1String(how), QStringLiteral("token"),
                                 env.http(20s)};
        const SupportTicketsResult result = brenvoly::testing::waitTask(SupportApi::fetchTickets(endpoint));
        if (how == std::string("cut")) {
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.errorMessage, QStringLiteral("Verbindung zum Server fehlgeschlagen"));
            EXPECT_TRUE(result.tickets.isEmpty());
        } else {
            EXPECT_TRUE(result.ok);
            EXPECT_EQ(result.tickets.size(), 3);
        }
    }
}
