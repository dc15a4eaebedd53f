/*
 * Passes history backups to the WebSocket bridge, copying the JSON array into a list for upload.
 * Without a bridge, uploads are dropped and fetches return an empty list.
 */
#include "desktop/providers/bridge_backup_transport.h"

#include "desktop/services/websocket_bridge_service.h"

namespace brenvoly {

void BridgeBackupTransport::uploadHistoryBackup(const Json& entries) {
    if (!bridge_ || !entries.is_array() || entries.empty()) return;
    QList<Json> list;
    for (const Json& e : entries) list.append(e);
    bridge_->uploadHistoryBackup(list);
}

QCoro::Task<QList<Json>> BridgeBackupTransport::fetchHistoryBackup(std::optional<QString> since) {
    if (!bridge_) co_return {};
    co_return co_await bridge_->fetchHistoryBackup(since);
}

}  // namespace brenvoly
