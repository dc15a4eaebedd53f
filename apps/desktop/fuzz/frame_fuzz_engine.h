#pragma once
// The receiving side of the frame fuzz target and its seed writer: Bob's chat engine with memory
// fakes (keychain, preferences, an unconnected bridge) over fresh SQLite files in `root`. Bob's
// keys come from a fixed random source, so they are the same in every run and the seeds' sealed
// messages (made once for these keys) open.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QSignalSpy>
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
#include "fixed_random.h"
#include "shared/api/file_upload_service_base.h"

namespace brenvoly::fuzzing {

class FrameFuzzEngine {
public:
    class Engine : public ChatProvider {
    public:
        using ChatProvider::ChatProvider;
        MessageStore& store() { return messageStore(); }
    };

    explicit FrameFuzzEngine(const QString& root) : dirs(QDir(root).filePath(QStringLiteral("bob"))) {
        // Bob's key store: a copy of the one made once per process (making a hundred one-time
        // keys for every input would set the pace).
        const KeyTemplate& made = keyTemplate();
        QDir().mkpath(dirs.applicationSupportDir());
        for (const QString& name : QDir(made.supportDir).entryList(QDir::Files)) {
            QFile::copy(QDir(made.supportDir).filePath(name), QDir(dirs.applicationSupportDir()).filePath(name));
        }
        for (auto it = made.keychainItems.begin(); it != made.keychainItems.end(); ++it) {
            QCoro::waitFor(keychain.write(it.key(), it.value()));
        }
        keys = std::make_unique<EncryptionService>(dirs, keychain);
        QCoro::waitFor(keys->initialize(QStringLiteral("bob")));
        preKeys = std::make_unique<PreKeyService>(bridge);
        ChatTimings timings;
        timings.typingClear = std::chrono::milliseconds(1);
        timings.vaporAfterRead = std::chrono::milliseconds(1);
        timings.recallWait = std::chrono::milliseconds(1);
        engine = std::make_unique<Engine>(*keys, upload, recall, *preKeys, session, bridge, dirs.applicationSupportDir(),
                                          timings);
        engine->setCurrentUser(QStringLiteral("bob"));
        QCoro::waitFor(engine->switchAccount(QStringLiteral("bob")));
        QCoro::waitFor(engine->loadLocalHistory());
    }

    // Hands the frame over and lets the engine finish what it started: rounds of the event loop
    // and of both stores' workers (each runs its queue in order, so a round trip waits for what
    // was queued before it) until three rounds in a row change nothing.
    void deliver(const Json& frame) {
        QSignalSpy changed(engine.get(), &ChatProvider::changed);
        engine->handleIncomingMessage(frame);
        int quiet = 0;
        for (int round = 0; round < 50 && quiet < 3; ++round) {
            const auto before = changed.size();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QCoro::waitFor(keys->keyStore().getSessions(QStringLiteral("bob")));
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QCoro::waitFor(engine->store().contains(QStringLiteral("alice@brenvoly.de"), QStringLiteral("-")));
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            quiet = changed.size() == before ? quiet + 1 : 0;
        }
    }

    // Bob's keys, made from the fixed random source: the same in every run.
    struct KeyTemplate {
        std::unique_ptr<QTemporaryDir> dir = std::make_unique<QTemporaryDir>();
        QString supportDir;
        QMap<QString, QByteArray> keychainItems;
    };
    static const KeyTemplate& keyTemplate() {
        static const KeyTemplate made = [] {
            KeyTemplate t;
            FixedAppDirectories templateDirs(t.dir->path());
            MemoryKeychain templateKeychain;
            {
                EncryptionService templateKeys(templateDirs, templateKeychain);
                signal_protocol::ScopedRandomSource fixed(std::make_shared<signal_protocol::fuzzing::FixedRandom>());
                QCoro::waitFor(templateKeys.initialize(QStringLiteral("bob")));
                QCoro::waitFor(templateKeys.dispose());
            }
            t.supportDir = templateDirs.applicationSupportDir();
            t.keychainItems = templateKeychain.items();
            return t;
        }();
        return made;
    }

    FixedAppDirectories dirs;
    MemoryKeychain keychain;
    std::unique_ptr<EncryptionService> keys;
    MemoryPreferencesStore prefs;
    DeviceIdentity identity{prefs};
    WebSocketBridgeService bridge{identity};
    std::unique_ptr<PreKeyService> preKeys;
    FileUploadServiceBase upload;
    MessageRecallService recall;
    SessionService session;
    std::unique_ptr<Engine> engine;
};

}  // namespace brenvoly::fuzzing
