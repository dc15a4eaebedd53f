/*
 * Serves media answers in two ways: complete ones through a route on the shared HTTP server, and
 * stalled or cut ones through a raw TLS server whose responses are written by hand. On the raw
 * server a connection is accepted, its request head is gathered across reads, and the path then
 * picks the behaviour. The public fields are read when a request arrives, so a test sets them
 * beforehand. Both servers count into the same requests map.
 */
#include "support/test_media_routes.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTimer>
#include <memory>

#include "support/gzip_body.h"
#include "support/test_ca.h"
#include "support/test_server.h"

namespace brenvoly::testing {

TestMediaRoutes::TestMediaRoutes(TestServer& server, QObject* parent) : QObject(parent), server_(server) {
    server_.http().route(
        QStringLiteral("/media/<arg>/<arg>"),
        [this](const QString& kind, const QString&, const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            // Counted before the kind is looked at, so a path that ends in 404 is counted too.
            requests[request.url().path()] += 1;
            lastAcceptEncoding = request.value("Accept-Encoding");
            if (kind == QLatin1String("bytes")) {
                responder.write(bytes, "application/octet-stream");
            } else if (kind == QLatin1String("gzip")) {
                responder.write(gzipped(bytes), {{"Content-Type", "application/octet-stream"}, {"Content-Encoding", "gzip"}});
            } else if (kind == QLatin1String("redirect")) {
                responder.write({{"Location", redirectTarget.toString(QUrl::FullyEncoded).toUtf8()}},
                                QHttpServerResponder::StatusCode::Found);
            } else {
                responder.write(QHttpServerResponder::StatusCode::NotFound);
            }
        });
    slow_.setSslConfiguration(TestCa::instance().serverTlsConfiguration());
    connect(&slow_, &QTcpServer::pendingConnectionAvailable, this, &TestMediaRoutes::onSlowConnection);
    // Port 0 lets the system pick a free port, which address() reads back through serverPort().
    // The TLS configuration is set before listening so that the first connection already has it.
    slow_.listen(QHostAddress::LocalHost, 0);
}

TestMediaRoutes::~TestMediaRoutes() {
    // The accepted sockets have no parent, so they are deleted here. A QPointer is null if its
    // socket is already gone, and deleting null does nothing.
    for (const QPointer<QSslSocket>& socket : sockets_) {
        if (socket) socket->abort();
        delete socket.data();
    }
}

QString TestMediaRoutes::address(const QString& kind, const QString& name) const {
    const bool slow = kind == QLatin1String("trickle") || kind == QLatin1String("hold") || kind == QLatin1String("short");
    const QString origin = slow ? QStringLiteral("https://127.0.0.1:%1").arg(slow_.serverPort()) : server_.httpsUrl().toString();
    return origin + QStringLiteral("/media/") + kind + QLatin1Char('/') + name;
}

int TestMediaRoutes::openSlowConnections() const {
    int open = 0;
    for (const QPointer<QSslSocket>& socket : sockets_) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState) ++open;
    }
    return open;
}

void TestMediaRoutes::onSlowConnection() {
    // One signal may stand for several waiting connections, so the queue is drained.
    while (slow_.hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(slow_.nextPendingConnection());
        if (!socket) continue;
        socket->setParent(nullptr);
        sockets_.append(socket);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { onSlowRequest(socket); });
    }
}

void TestMediaRoutes::onSlowRequest(QSslSocket* socket) {
    // A head may arrive in pieces, so what has come so far is kept in a property of the socket and
    // the next read is added to it until the blank line shows up.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    if (!head.contains("\r\n\r\n")) {
        // A request line and headers of a few hundred bytes; anything beyond is not a client.
        if (head.size() > 64 * 1024) socket->abort();
        socket->setProperty("head", head);
        return;
    }
    // From here on further input is ignored; otherwise later bytes would start a second answer on
    // the same connection.
    disconnect(socket, &QSslSocket::readyRead, this, nullptr);
    // "GET /media/short/voice.wav HTTP/1.1" splits into three parts and the second is the path. A
    // line without a space leaves the path empty, and it is counted under the empty key.
    const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
    const QString path = line.size() >= 2 ? QString::fromUtf8(line[1]) : QString();
    requests[path] += 1;
    if (path.startsWith(QLatin1String("/media/short/"))) {
        // With 10 bytes and shortBy 1 this announces 11, while at most 10 follow.
        const QByteArray length = "Content-Length: " + QByteArray::number(bytes.size() + shortBy) + "\r\n";
        if (shortForm == ShortForm::chunked) {
            // A chunk size is written in hexadecimal, so 26 bytes are announced as "1a"; the zero
            // chunk then ends the body.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n" + length +
                          "Transfer-Encoding: chunked\r\n\r\n" + QByteArray::number(bytes.size(), 16) + "\r\n" + bytes +
                          "\r\n0\r\n\r\n");
        } else if (shortForm == ShortForm::noContent) {
            socket->write("HTTP/1.1 204 No Content\r\n" + length + "\r\n");
        } else {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n" + length +
                          (shortForm == ShortForm::announcedClose ? "Connection: close\r\n" : "") + "\r\n" + bytes);
        }
        // Ended once every byte is out (the socket's own buffer and the TLS layer's); an answer
        // whole by its own framing is ended too, as this server takes one request a connection.
        auto end = [socket, how = shortForm] {
            if (socket->bytesToWrite() > 0 || socket->encryptedBytesToWrite() > 0) return;
            if (how == ShortForm::torn) {
                socket->abort();
            } else {
                socket->disconnectFromHost();
            }
        };
        connect(socket, &QSslSocket::encryptedBytesWritten, socket, end);
        // The signal may fire several times, and end returns early until both buffers are empty.
        // The queued call covers the case where everything was written before the connect, after
        // which no further signal would come.
        QTimer::singleShot(0, socket, end);
        return;
    }
    if (!path.startsWith(QLatin1String("/media/trickle/"))) return;  // held: no answer
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: audio/wav\r\nContent-Length: " +
                  QByteArray::number(trickleLength) + "\r\n\r\n");
    // As a child of the socket, the timer goes away with it and cannot fire on a deleted one.
    auto* timer = new QTimer(socket);
    auto left = std::make_shared<qint64>(trickleLength);
    connect(timer, &QTimer::timeout, socket, [this, socket, timer, left] {
        if (*left <= 0 || socket->state() != QAbstractSocket::ConnectedState) {
            timer->stop();
            return;
        }
        socket->write("R", 1);
        --*left;
        ++trickled_;
    });
    // One byte per tick: the default 1048576 bytes at 50 ms would take over 14 hours, so a client
    // sees a steady but practically endless answer.
    timer->start(trickleInterval);
}

}  // namespace brenvoly::testing
