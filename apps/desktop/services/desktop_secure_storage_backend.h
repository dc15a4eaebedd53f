#pragma once
// The key store: every account's end-to-end key material and ratchet sessions in one SQLite
// file, "signal_keys_v2.db" in the application-support folder.
//
// Private columns (private_key, signing_private_key) and session data are sealed at rest with
// AES-256-GCM under a 32-byte key kept in the platform keychain (item "signal_keys_v2.seal");
// each sealed value is bound to its table, column and row, so a value moved to another row does
// not open. Values written in the clear by earlier versions are still read. When the keychain has
// lost the seal key while the file holds sealed values, opening fails with KeyStoreError and
// nothing is written: the keys are never wiped and no new key replaces the lost one.
//
// All statements run on one worker thread owned by the store, in the order the operations were
// called; the database handle never leaves that thread. Failures end the task with
// KeyStoreError (or the keychain's error).
#include <QByteArray>
#include <QFuture>
#include <exception>
#include <optional>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <stdexcept>

#include "desktop/platform/app_directories.h"
#include "desktop/platform/keychain.h"
#include "desktop/services/sqlite_database.h"
#include "shared/encryption/secure_storage_backend.h"

namespace brenvoly {

class KeyStoreError : public StorageError {
public:
    using StorageError::StorageError;
};

class DesktopSecureStorageBackend : public SecureStorageBackend {
public:
    static constexpr const char* kFileName = "signal_keys_v2.db";
    static constexpr const char* kSealKeyItem = "signal_keys_v2.seal";

    // `directories` and `keychain` must outlive the store.
    DesktopSecureStorageBackend(const AppDirectories& directories, Keychain& keychain);
    ~DesktopSecureStorageBackend() override;
    DesktopSecureStorageBackend(const DesktopSecureStorageBackend&) = delete;
    DesktopSecureStorageBackend& operator=(const DesktopSecureStorageBackend&) = delete;

    QCoro::Task<std::optional<StoredIdentityKeyPair>> getIdentityKeyPair(QString user) override;
    QCoro::Task<void> saveIdentityKeyPair(QString user, StoredIdentityKeyPair identity) override;
    QCoro::Task<std::optional<SignedPreKeyRecord>> getSignedPreKey(QString user) override;
    QCoro::Task<void> saveSignedPreKey(QString user, SignedPreKeyRecord key) override;
    QCoro::Task<std::vector<PreKey>> getOneTimePreKeys(QString user) override;
    QCoro::Task<void> saveOneTimePreKeys(QString user, std::vector<PreKey> keys) override;
    QCoro::Task<void> saveGeneratedKeys(QString user, StoredIdentityKeyPair identity, SignedPreKeyRecord signedPreKey,
                                        std::vector<PreKey> oneTimePreKeys) override;
    QCoro::Task<std::map<QString, signal_protocol::Json>> getSessions(QString user) override;
    QCoro::Task<void> saveSession(QString user, QString key, signal_protocol::Json session) override;
    QCoro::Task<void> deleteSession(QString user, QString key) override;

    // Closes the file; a later operation opens it again.
    QCoro::Task<void> close();

    // The database file's path (empty before the first operation).
    QString databasePath() const { return path_; }

    struct Db;  // the worker-side state

private:
    QCoro::Task<void> ensureOpen();
    QCoro::Task<void> openNow();
    // A statement batch queued on the worker thread: `done` finishes when it ran.
    template <typename R>
    struct Pending {
        QFuture<void> done;
        std::shared_ptr<std::optional<R>> result;
        std::shared_ptr<std::exception_ptr> error;
        std::shared_ptr<bool> alive;  // the store's: false once it is gone
        R take();  // the result, or the batch's exception (or the store's end)
    };
    // Queues `work` for the worker thread with the open database (call after ensureOpen).
    template <typename R>
    Pending<R> submit(std::function<R(Db&)> work);

    const AppDirectories& directories_;
    Keychain& keychain_;
    QString path_;
    std::shared_ptr<Db> db_;
    std::shared_ptr<struct OpenWait> opening_;
    // False once the store is destroyed; read by steps that resume after a wait.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QThreadPool pool_;
};

}  // namespace brenvoly
