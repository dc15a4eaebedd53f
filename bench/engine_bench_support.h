#pragma once
// What the benchmarks of the chat engine share: a user's keys in a folder of their own, and a
// recipient whose engine is logged in (store switched, history loaded) without a connection.
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

#include "desktop/platform/fixed_app_directories.h"
#include "desktop/platform/memory_keychain.h"
#include "desktop/platform/memory_preferences_store.h"
#include "desktop/providers/chat_provider.h"
#include "desktop/services/device_identity.h"
#include "desktop/services/encryption_service.h"
#include "desktop/services/message_recall_service.h"
#include "desktop/services/message_store.h"
#include "desktop/services/pre_key_service.h"
#include "desktop/services/session_service.h"
#include "desktop/services/websocket_bridge_service.h"
#include "shared/api/file_upload_service_base.h"
#include "shared/encryption/pre_key_service_base.h"
#include "signal_protocol/x3dh/pre_key_bundle_parser.h"
#include "support/captured_pre_keys.h"

namespace brenvoly::bench {

// One user's key material in its own folder.
struct KeyHolder {
    explicit KeyHolder(const QString& root) : dirs(root) {
        encryption = std::make_unique<EncryptionService>(dirs, keychain);
    }
    FixedAppDirectories dirs;
    MemoryKeychain keychain;
    std::unique_ptr<EncryptionService> encryption;
};

// The engine with access to its store and backup, for timing to the end of the writes.
class BenchEngine : public ChatProvider {
public:
    using ChatProvider::ChatProvider;
    MessageStore& store() { return messageStore(); }
    void setBackupKey(const QString& password, const QString& user) { _historyBackup.init(password, user); }
};

// A recipient: keys, services and the engine, logged in as `user` (store switched, history
// loaded), without a connection.
struct Recipient {
    Recipient(const QString& root, const QString& user) : keys(root), preKeys(bridge) {
        engine = std::make_unique<BenchEngine>(*keys.encryption, upload, recall, preKeys, session, bridge,
                                               keys.dirs.applicationSupportDir());
        QCoro::waitFor(keys.encryption->initialize(user));
        engine->setCurrentUser(user);
        QCoro::waitFor(engine->switchAccount(user));
        QCoro::waitFor(engine->loadLocalHistory());
        engine->setBackupKey(QStringLiteral("bench-password"), user);
    }
    KeyHolder keys;
    MemoryPreferencesStore prefs;
    DeviceIdentity identity{prefs};
    WebSocketBridgeService bridge{identity};
    PreKeyService preKeys;
    FileUploadServiceBase upload;
    MessageRecallService recall;
    SessionService session;
    std::unique_ptr<BenchEngine> engine;
};

// Gives `sender` a session with `recipient` from the recipient's uploaded pre-keys.
inline void openSession(KeyHolder& sender, KeyHolder& recipient, const QString& recipientName) {
    testing::CapturedPreKeys captured;
    PreKeyServiceBase(captured).uploadPreKeys(*recipient.encryption);
    const auto bundle = signal_protocol::PreKeyBundleParser::parse(captured.bundle);
    QCoro::waitFor(sender.encryption->processPreKeyBundle(recipientName, *bundle));
}

}  // namespace brenvoly::bench
