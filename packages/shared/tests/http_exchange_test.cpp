// The HTTPS exchange: its helpers, and the bound on an answer's size against the loopback TLS
// test server.
#include "shared/api/http_exchange.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QNetworkAccessManager>
#include <gtest/gtest.h>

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
