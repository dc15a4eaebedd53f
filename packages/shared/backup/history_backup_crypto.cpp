#include "shared/backup/history_backup_crypto.h"

#include "signal_protocol/crypto/primitives.h"
#include "signal_protocol/crypto/random_source.h"

namespace brenvoly {

namespace sp = signal_protocol;

namespace {
// Fixed on every device, so every device of the user derives the same key.
constexpr char kSalt[] = "zevevezo-journal-sealer-w2";

sp::Bytes bytes(const QByteArray& b) { return sp::Bytes(b.begin(), b.end()); }
// The bytes where they are (no copy of the key or the ciphertext is made).
sp::ByteView view(const QByteArray& b) {
    return sp::ByteView(reinterpret_cast<const std::uint8_t*>(b.constData()), static_cast<std::size_t>(b.size()));
}
QByteArray qbytes(const sp::Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}
}  // namespace

QByteArray HistoryBackupCrypto::deriveBackupKey(const QString& password, const QString& userName) {
    const sp::Bytes ikm = bytes(password.toUtf8());
    const sp::Bytes info = bytes(userName.toUtf8());
    const sp::Bytes salt(kSalt, kSalt + sizeof(kSalt) - 1);
    return qbytes(sp::hkdfSha256(ikm, info, 32, salt));
}

SealedBody HistoryBackupCrypto::encryptBody(const QByteArray& key, const QByteArray& plaintext) {
    const sp::Bytes nonce = sp::randomBytes(12);
    const sp::Bytes sealed = sp::aesGcmEncrypt(bytes(key), bytes(plaintext), nonce);
    return SealedBody{qbytes(sealed), qbytes(nonce)};
}

QByteArray HistoryBackupCrypto::decryptBody(const QByteArray& key, const QByteArray& nonce,
                                            const QByteArray& ciphertext) {
    sp::Bytes plain = sp::aesGcmDecrypt(view(key), view(ciphertext), view(nonce));
    QByteArray out = qbytes(plain);
    sp::wipe(plain);
    return out;
}

}  // namespace brenvoly
