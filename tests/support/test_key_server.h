#pragma once
// The key part of the test server: users publish their pre-keys ("keys_upload"), others fetch a
// bundle ("keys_bundle" -> "keys_bundle_response"), each one-time pre-key handed out once; and
// the history backup ("history_backup_upload", "history_backup_fetch" -> "history_backup").
// It plugs into TestServer through its frame hook.
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include "shared/util/json_util.h"
#include "support/test_server.h"

namespace brenvoly::testing {

class TestKeyServer : public QObject {
    Q_OBJECT
public:
    struct PublishedKeys {
        Json identityKey;
        Json identitySigningKey;
        Json signedPreKey;              // {"keyId", "publicKey", "signature"}
        QList<Json> oneTimePreKeys;     // {"keyId", "publicKey"}, not yet handed out
        Json lastUploadPayload;         // the last "keys_upload" payload as it arrived
    };

    explicit TestKeyServer(TestServer& server, QObject* parent = nullptr);

    // false: "keys_bundle" stays unanswered.
    void setAnswerBundles(bool answer) { answerBundles_ = answer; }
    // true: "keys_bundle" requests are held (their owners noted) until answerHeldBundles.
    void setHoldBundles(bool hold) { holdBundles_ = hold; }
    int heldBundleRequests() const { return static_cast<int>(held_.size()); }
    // Answers the held requests on the connections `user` has now (as a late answer reaches
    // whatever connection the client then has).
    void answerHeldBundles(const QString& user);
    // false: "history_backup_fetch" stays unanswered.
    void setAnswerBackups(bool answer) { answerBackups_ = answer; }

    bool hasKeys(const QString& user) const { return keys_.contains(user.toLower()); }
    PublishedKeys keys(const QString& user) const { return keys_.value(user.toLower()); }
    int bundleRequests() const { return bundleRequests_; }
    QList<Json> backupEntries(const QString& user) const { return backups_.value(user.toLower()); }

signals:
    void keysUploaded(const QString& user);
    void bundleAnswered(const QString& requester, const QString& owner);

private:
    void onUpload(const TestClient& from, const Json& frame);
    void onBundle(const TestClient& from, const Json& frame);
    void onBackupUpload(const TestClient& from, const Json& frame);
    void onBackupFetch(const TestClient& from, const Json& frame);

    TestServer& server_;
    QMap<QString, PublishedKeys> keys_;
    QMap<QString, QList<Json>> backups_;
    bool answerBundles_ = true;
    bool holdBundles_ = false;
    QStringList held_;  // owners of held bundle requests
    Json bundleAnswer(const QString& owner);
    bool answerBackups_ = true;
    int bundleRequests_ = 0;
};

}  // namespace brenvoly::testing
