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
//     /media/hold/<name>      no answer at all until the client gives up.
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

    // The https address of `kind` ("trickle", "hold", "redirect", "bytes", "gzip").
    QString address(const QString& kind, const QString& name = QStringLiteral("voice.wav")) const;

    std::chrono::milliseconds trickleInterval{50};
    qint64 trickleLength = 1024 * 1024;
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
