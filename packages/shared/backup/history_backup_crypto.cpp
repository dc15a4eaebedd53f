#include "shared/backup/history_backup_crypto.h"

#include "shared/util/secure_wipe.h"
#include "signal_protocol/crypto/primitives.h"
#include "signal_protocol/crypto/random_source.h"

namespace brenvoly {

namespace sp = signal_protocol;

namespace {
// Fixed on every device, so every device of the user derives the same key.
constexpr char kSalt[] = "zevevezo-journal-sealer-w2";

// The bytes in place: no copy of a key or a text is left behind.
sp::ByteView view(const QByteArray& b) {
    return sp::ByteView(reinterpret_cast<const std::uint8_t*>(b.constData()), static_cast<std::size_t>(b.size()));
}
QByteArray qbytes(const sp::Bytes& b) {
    return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}
// Moves `b` into a QByteArray and wipes the vector.
QByteArray takeWiped(sp::Bytes& b) {
    QByteArray out = qbytes(b);
    sp::wipe(b);
    return out;
}
}  // namespace

QByteArray HistoryBackupCrypto::deriveBackupKey(const QString& password, const QString& userName) {
    QByteArray ikm = password.toUtf8();
    const QByteArray info = userName.toUtf8();
    const QByteArray salt(kSalt, sizeof(kSalt) - 1);
    sp::Bytes okm;
    try {
        okm = sp::hkdfSha256(view(ikm), view(info), 32, view(salt));
    } catch (...) {
        secure::wipe(ikm);
        throw;
    }
    secure::wipe(ikm);
    return takeWiped(okm);
}

SealedBody HistoryBackupCrypto::encryptBody(const QByteArray& key, const QByteArray& plaintext) {
    const sp::Bytes nonce = sp::randomBytes(12);
    const sp::Bytes sealed = sp::aesGcmEncrypt(view(key), view(plaintext), nonce);
    return SealedBody{qbytes(sealed), qbytes(nonce)};
}

QByteArray HistoryBackupCrypto::decryptBody(const QByteArray& key, const QByteArray& nonce,
                                            const QByteArray& ciphertext) {
    sp::Bytes plain = sp::aesGcmDecrypt(view(key), view(ciphertext), view(nonce));
    return takeWiped(plain);
}

}  // namespace brenvoly
