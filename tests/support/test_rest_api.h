#pragma once
// The REST side of the test server: accounts (/api/auth), users (/api/users), parental controls
// (/api/parental), real contacts (/api/real-contact), verification (/api/verification, multipart),
// support tickets (/api/support/tickets) and file upload (/upload, served back under /files/).
// Installed on TestServer::http(); everything but registration and recovery needs a bearer token
// issued by the server (TestServer::issueToken, also what "auth_ok" hands out).
//
// Test controls: every request is recorded (method, encoded path with query, headers, body);
// canned answers replace the server's own for one method and path; state can be set and read.
#include <QByteArray>
#include <QHash>
#include <QHttpServerResponder>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QSslServer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shared/util/json_util.h"

class QHttpServerRequest;
class QHttpServerResponder;
class QSslSocket;

namespace brenvoly::testing {

class TestServer;

struct RestRequest {
    QString method;           // "GET", "POST", "PUT", ...
    QString path;             // as sent, percent-encoded, without the query
    QString query;            // as sent, percent-encoded, without "?"
    QMap<QString, QString> headers;  // lower-case names
    QByteArray body;

    QString header(const QString& name) const { return headers.value(name.toLower()); }
    bool hasHeader(const QString& name) const { return headers.contains(name.toLower()); }
    // The body as a JSON value (discarded value when it is none).
    Json json() const;
};

// One part of a multipart/form-data body.
struct FormPart {
    QString name;
    std::optional<QString> fileName;
    QString contentType;
    QByteArray data;
};
// Parses a multipart/form-data body; none when it is malformed.
std::optional<QList<FormPart>> parseMultipart(const QByteArray& contentType, const QByteArray& body);

struct StoredFile {
    QString owner;
    QString name;
    QString type;
    QByteArray bytes;
};

class TestRestApi : public QObject {
    Q_OBJECT
public:
    explicit TestRestApi(TestServer& server, QObject* parent = nullptr);

    // ---- What arrived ---------------------------------------------------------------------
    QList<RestRequest> requests() const { return requests_; }
    std::optional<RestRequest> lastRequest() const;
    int requestCount() const { return static_cast<int>(requests_.size()); }
    void clearRequests() { requests_.clear(); }

    // ---- Canned answers -------------------------------------------------------------------
    // The next requests to `method` + `path` (decoded path, no query) are answered with `status`
    // and `body` (sent as application/json) instead of the server's own answer.
    void setAnswer(const QString& method, const QString& path, int status, const QByteArray& body);
    void clearAnswers() { canned_.clear(); }
    // Requests to `method` + `path` (decoded path, no query) are answered as they arrive but the
    // answer is held back until released: for answers that arrive out of order.
    void holdAnswers(const QString& method, const QString& path) { held_.insert(method + QLatin1Char(' ') + path); }
    int heldCount() const { return static_cast<int>(parked_.size()); }
    // Sends the most recently held answer; false when none is held.
    bool releaseNewestHeld();

    // ---- Accounts -------------------------------------------------------------------------
    // A code works once unless `reusable`.
    void addInviteCode(const QString& code, bool reusable = false) { inviteCodes_.insert(code, reusable); }
    void setRegistrationClosed(bool closed) { registrationClosed_ = closed; }
    std::optional<QString> recoveryCodeOf(const QString& user) const;

    // ---- Users ----------------------------------------------------------------------------
    void setMoodCode(const QString& user, const QString& code, const std::optional<QString>& emoji);
    // Extra members of the user's look-up answer (e.g. "moodSongLabel", "trustEmoji").
    void setProfileExtras(const QString& user, const Json& extras);
    QList<Json> reports() const { return reports_; }
    void setReportLimit(int limit) { reportLimit_ = limit; }

    // ---- Parental controls, real contacts, verification, support, files ---------------------
    Json parentalStatus(const QString& user) const;
    void setParentalStatus(const QString& user, const Json& status);
    void addRealContact(const QString& user, const QString& contact, const QString& verifiedAtIso,
                        const QString& method = QStringLiteral("qr"));
    // One list entry as the server sends it (any fields, e.g. "approximate_location").
    void addRealContactEntry(const QString& user, const Json& entry) { realContacts_[user.toLower()].append(entry); }
    QStringList realContactsOf(const QString& user) const;
    void setRole(const QString& user, const QString& role) { roles_[user.toLower()] = role; }
    std::optional<Json> verificationRequestOf(const QString& user) const;
    void setVerificationRequest(const QString& user, const Json& request);
    void addInquiry(const QString& user, const Json& inquiry);
    QList<Json> ticketsOf(const QString& user) const { return tickets_.value(user.toLower()); }
    // The support team answers the ticket (its status becomes "in_progress"); false when unknown.
    bool answerTicket(const QString& user, const QString& id, const QString& text);
    void setTickets(const QString& user, const QList<Json>& tickets);
    // Two shake requests of different users match when they arrive within `ms` of each other,
    // by `clock` (milliseconds; the real clock when none).
    void setShakeWindow(qint64 ms) { shakeWindowMs_ = ms; }
    void setShakeClock(std::function<qint64()> clock) { shakeClock_ = std::move(clock); }
    std::optional<StoredFile> storedFile(const QString& id) const;

private:
    struct Answer {
        int status = 200;
        QByteArray body;
    };
    void handle(const QHttpServerRequest& request, QHttpServerResponder& responder);
    Answer dispatch(const RestRequest& request, const QString& decodedPath, const QHttpServerRequest& raw);
    std::optional<QString> authenticate(const RestRequest& request) const;

    Answer registerAccount(const Json& body);
    Answer recover(const Json& body);
    Answer changePassword(const QString& user, const Json& body);
    Answer users(const QString& user, const RestRequest& request, const QString& path, const QHttpServerRequest& raw);
    Answer parental(const QString& user, const RestRequest& request, const QString& path);
    Answer realContact(const QString& user, const RestRequest& request, const QString& path);
    Answer verification(const QString& user, const RestRequest& request, const QString& path);
    Answer support(const QString& user, const RestRequest& request, const QString& path);
    Answer upload(const QString& user, const RestRequest& request);
    Answer serveFile(const QString& path, QByteArray* contentType);

    QString moodCodeFor(const QString& user);
    void linkContacts(const QString& a, const QString& b, const QString& method);

    TestServer& server_;
    QList<RestRequest> requests_;
    QHash<QString, Answer> canned_;  // "METHOD path"
    QSet<QString> held_;             // "METHOD path"
    struct Parked {
        std::unique_ptr<QHttpServerResponder> responder;
        Answer answer;
        QByteArray contentType;
    };
    std::vector<Parked> parked_;
    QHash<QString, bool> inviteCodes_;  // code -> reusable
    bool registrationClosed_ = false;
    QHash<QString, QString> recoveryCodes_;
    QHash<QString, QString> moodCodes_;
    QHash<QString, std::optional<QString>> moodEmojis_;
    QHash<QString, Json> profileExtras_;
    QList<Json> reports_;
    QHash<QString, int> reportCounts_;
    int reportLimit_ = 5;
    QHash<QString, Json> parental_;
    QHash<QString, QString> parentalPinHashes_;
    QHash<QString, QList<Json>> realContacts_;
    QHash<QString, QString> pairingCodes_;  // code -> user
    struct PendingShake {
        QString user;
        qint64 atMs = 0;
    };
    QList<PendingShake> shakes_;
    qint64 shakeWindowMs_ = 10000;
    std::function<qint64()> shakeClock_;
    QHash<QString, QString> roles_;
    QHash<QString, Json> verificationRequests_;
    QHash<QString, QList<Json>> inquiries_;
    QHash<QString, QList<Json>> tickets_;
    int nextTicket_ = 1;
    QHash<QString, StoredFile> files_;
};

// A TLS server on 127.0.0.1 that accepts connections, completes the handshake and then never
// answers: for time limits.
class StalledTlsServer : public QObject {
    Q_OBJECT
public:
    explicit StalledTlsServer(QObject* parent = nullptr);
    bool listen();
    quint16 port() const { return port_; }
    int connections() const { return connections_; }

private:
    QSslServer server_;
    quint16 port_ = 0;
    int connections_ = 0;
};

}  // namespace brenvoly::testing
