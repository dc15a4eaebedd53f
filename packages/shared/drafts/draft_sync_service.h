#pragma once
// One unsent draft per conversation, sealed with the user's backup key and exchanged with the
// server, so that a draft typed on one device shows up on the other; the newer draft wins.
// Drafts live in memory only; the server's copy is the lasting one. No draft text, key or blob
// is ever logged.
#include "shared/drafts/draft.h"
#include "shared/drafts/draft_sync_transport.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace brenvoly {

// A received list whose "peer", "blob" or "updatedAt" is present but not text.
class DraftSyncError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DraftSyncService {
public:
    using Clock = std::function<QDateTime()>;

    // `transport` may be null (then nothing is sent). `clock` gives the time of a local change.
    explicit DraftSyncService(DraftSyncTransport* transport, Clock clock = &QDateTime::currentDateTimeUtc);
    ~DraftSyncService();
    DraftSyncService(const DraftSyncService&) = delete;
    DraftSyncService& operator=(const DraftSyncService&) = delete;

    // The draft key (the backup key of this password and user name) when both are non-empty;
    // otherwise nothing changes.
    void init(const QString& password, const QString& userName);
    // Forgets the key and every held draft (another user logged in).
    void clear();

    // Holds and sends the peer's draft; a text without visible content clears it.
    QCoro::Task<void> speichere(QString peer, QString text);
    // Asks the server for all drafts.
    void anfordern();
    // Applies one received draft; answers whether the drafts changed.
    QCoro::Task<bool> uebernehme(QString peer, QString blob, QDateTime updatedAt);
    // Applies a received list of {"peer", "blob", "updatedAt"}; answers whether any changed.
    // Throws DraftSyncError on a field of the wrong type; the entries before it stay applied.
    QCoro::Task<bool> uebernehmeListe(Json entries);
    // The incoming draft frames as the chat engine's dispatcher hands them on: "draft_put" (one
    // draft changed on another device) applies it with `uebernehme` when it names a peer and a
    // readable time; "drafts" (the answer to `anfordern`) applies its "drafts" list with
    // `uebernehmeListe`. Answers whether the drafts changed; any other frame, or one whose
    // payload is not an object, changes nothing. Throws like `uebernehmeListe`.
    QCoro::Task<bool> handleFrame(Json frame);
    // Whether `frame` is one of the two frames `handleFrame` applies.
    static bool isDraftFrame(const Json& frame);

    // The draft held for the peer.
    std::optional<Draft> fuer(const QString& peer) const;

    // The sealed form: base64(nonce) + "." + base64(AES-256-GCM of the draft's JSON text).
    static QString sealDraft(const QByteArray& key, const Draft& draft);

private:
    bool apply(const QString& peer, const QString& blob, const QDateTime& updatedAt);

    DraftSyncTransport* transport_;
    Clock clock_;
    QByteArray key_;
    QHash<QString, Draft> drafts_;
};

}  // namespace brenvoly
