#pragma once
// Carries the history backup's entries over the WebSocket bridge ("history_backup_upload",
// "history_backup_fetch" and its answer "history_backup").
#include "shared/backup/history_backup_service.h"

namespace brenvoly {

class WebSocketBridgeService;

class BridgeBackupTransport : public HistoryBackupTransport {
public:
    explicit BridgeBackupTransport(WebSocketBridgeService* bridge) : bridge_(bridge) {}
    void uploadHistoryBackup(const Json& entries) override;
    QCoro::Task<QList<Json>> fetchHistoryBackup(std::optional<QString> since) override;

private:
    WebSocketBridgeService* bridge_;
};

}  // namespace brenvoly
