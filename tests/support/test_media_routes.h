#pragma once
// Media as a hostile or broken server gives it, for the App's downloads:
// - on the TestServer itself (its host and port), under "/media/":
//     /media/redirect/<name>  status 302 to `redirectTarget`;
//     /media/bytes/<name>     status 200 with `bytes` (any content, audio or not);
//     /media/gzip/<name>      status 200 with `bytes` as a gzip stream (Content-Encoding: gzip),
//                             whatever the client asked for;
// - on a TLS server of its own on 127.0.0.1 (the run's test certificate), for answers that do
//   not end:
//     /media/trickle/<name>   status 200 announcing `trickleLength` bytes, then one byte of them
//                             every `trickleInterval`, for as long as the client stays;
//     /media/hold/<name>      no answer at all until the client gives up;
//     /media/short/<name>     an answer whose Content-Length announces `bytes` and `shortBy`
//                             bytes more, which brings `bytes` alone, in the form `shortForm`
//                             says;
// Each request is counted by its path.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslServer>
#include <QSslSocket>
#include <QString>
#include <QUrl>
#include <chrono>

namespace brenvoly::testing {

class TestServer;

class TestMediaRoutes : public QObject {
    Q_OBJECT
public:
    explicit TestMediaRoutes(TestServer& server, QObject* parent = nullptr);
    ~TestMediaRoutes() override;

    // The form of a short answer: status 200 and, once its bytes are out, a TLS close and a closed
    // socket, the socket torn down without a TLS close, or a TLS close after "Connection: close";
    // status 200 with the bytes as one chunk and the chunked stream ended in order, the
    // Content-Length beside it; status 204 with the Content-Length and nothing else.
    enum class ShortForm { closed, torn, announcedClose, chunked, noContent };

    // The https address of `kind` ("trickle", "hold", "short", "redirect", "bytes", "gzip").
    QString address(const QString& kind, const QString& name = QStringLiteral("voice.wav")) const;

    std::chrono::milliseconds trickleInterval{50};
    qint64 trickleLength = 1024 * 1024;
    qint64 shortBy = 1;
    ShortForm shortForm = ShortForm::closed;
    QUrl redirectTarget;
    QByteArray bytes;
    QHash<QString, int> requests;  // path -> how often it was asked for
    QByteArray lastAcceptEncoding;  // the Accept-Encoding of the last request ("" when none)

    // Bytes sent by trickling answers so far.
    qint64 trickled() const { return trickled_; }
    // Connections of the slow server still open.
    int openSlowConnections() const;

private:
    void onSlowConnection();
    void onSlowRequest(QSslSocket* socket);

    TestServer& server_;
    QSslServer slow_;
    QList<QPointer<QSslSocket>> sockets_;
    qint64 trickled_ = 0;
};

}  // namespace brenvoly::testing
