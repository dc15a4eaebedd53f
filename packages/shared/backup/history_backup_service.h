#pragma once
// The sealed history backup on the server: every stored message is also uploaded as one entry
// whose text is sealed with a key only the user's own devices can derive; a second device
// restores the history from there. Id, peer, direction and time travel in clear so the server
// can order and filter entries.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "shared/util/json_util.h"

namespace brenvoly {

// How entries reach the server (the WebSocket bridge implements it in the App).
class HistoryBackupTransport {
public:
    virtual ~HistoryBackupTransport() = default;
    // Sends one "history_backup_upload" with these entries.
    virtual void uploadHistoryBackup(const Json& entries) = 0;
    // The entries the server holds (since the given ISO-8601 UTC time, when given).
    virtual QCoro::Task<QList<Json>> fetchHistoryBackup(std::optional<QString> since) = 0;
};

struct RestoredMessage {
    QString msgId;
    QString peerUsername;
    QString direction;   // "sent" or "received"
    QDateTime timestamp;  // UTC
    QString text;
};

class HistoryBackupService {
public:
    explicit HistoryBackupService(HistoryBackupTransport* transport) : transport_(transport) {}
    ~HistoryBackupService();
    HistoryBackupService(const HistoryBackupService&) = delete;
    HistoryBackupService& operator=(const HistoryBackupService&) = delete;

    // Derives and holds the key when both are non-empty; otherwise the key stays as it was.
    void init(const QString& password, const QString& userName);
    // Forgets the key (another user logged in).
    void clearKey();
    bool hasKey() const { return !key_.isEmpty(); }

    // Uploads one entry; nothing without a key.
    void backup(const QString& direction, const QString& msgId, const QString& peerUsername,
                const QString& text, const QDateTime& timestamp);
    // The entries that open with the key; an entry that does not is skipped. Empty without a key.
    QCoro::Task<QList<RestoredMessage>> restore(std::optional<QString> since = std::nullopt);

    // One upload entry {"msgId", "peerUsername", "direction", "timestamp", "nonce", "ciphertext"}.
    Json sealEntry(const QString& direction, const QString& msgId, const QString& peerUsername,
                   const QString& text, const QDateTime& timestamp) const;
    // The entry opened, or none when it does not open.
    std::optional<RestoredMessage> openEntry(const Json& entry) const;

private:
    HistoryBackupTransport* transport_;
    QByteArray key_;
    // Tells a restore that resumes after the service is gone to touch nothing of it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brenvoly
