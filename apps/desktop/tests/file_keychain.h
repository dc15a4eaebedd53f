#pragma once
// A keychain kept in files of one folder, for tests whose client runs in several processes one
// after another (the system keychain of a real machine outlives the application the same way).
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "desktop/platform/keychain.h"

namespace brenvoly::testing {

class FileKeychain : public Keychain {
public:
    explicit FileKeychain(QString dir) : dir_(std::move(dir)) { QDir().mkpath(dir_); }

    QCoro::Task<std::optional<QByteArray>> read(QString key) override {
        QFile file(pathOf(key));
        if (!file.exists()) co_return std::nullopt;
        if (!file.open(QIODevice::ReadOnly)) throw KeychainError("Keychain read failed");
        co_return file.readAll();
    }
    QCoro::Task<void> write(QString key, QByteArray data) override {
        QSaveFile file(pathOf(key));
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
            throw KeychainError("Keychain write failed");
        }
        co_return;
    }
    QCoro::Task<void> remove(QString key) override {
        QFile::remove(pathOf(key));
        co_return;
    }

private:
    QString pathOf(const QString& key) const { return QDir(dir_).filePath(QString::fromLatin1(key.toUtf8().toHex())); }

    QString dir_;
};

}  // namespace brenvoly::testing
