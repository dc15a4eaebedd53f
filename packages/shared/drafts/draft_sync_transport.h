#pragma once
// What the draft sync needs of the connection to the server: send one sealed draft and ask for
// all of them. The app's WebSocket bridge implements it.
#include <QDateTime>
#include <QString>

namespace brenvoly {

class DraftSyncTransport {
public:
    virtual ~DraftSyncTransport() = default;

    // Sends "draft_put" with the peer's user name, the blob ("" for a cleared draft) and the time
    // of change (sent as UTC ISO-8601 text).
    virtual void putDraft(const QString& peer, const QString& blob, const QDateTime& updatedAt) = 0;
    // Sends "drafts"; the answer arrives as an incoming frame.
    virtual void requestDrafts() = 0;
};

}  // namespace brenvoly
