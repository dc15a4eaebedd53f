#pragma once
// The key and the sealing of the history backup (also used by the draft sync): a 32-byte key
// derived from the password and the user name with HKDF-SHA-256, and AES-256-GCM with a fresh
// 12-byte nonce per entry. The key lives in memory only.
#include <QByteArray>
#include <QString>

namespace brenvoly {

struct SealedBody {
    QByteArray ciphertext;  // with the 16-byte tag appended
    QByteArray nonce;       // 12 bytes
};

class HistoryBackupCrypto {
public:
    // HKDF-SHA-256(ikm = password, info = user name, salt = the fixed label), 32 bytes.
    static QByteArray deriveBackupKey(const QString& password, const QString& userName);
    static SealedBody encryptBody(const QByteArray& key, const QByteArray& plaintext);
    // Throws when the key, nonce or ciphertext do not match.
    static QByteArray decryptBody(const QByteArray& key, const QByteArray& nonce,
                                  const QByteArray& ciphertext);
};

}  // namespace brenvoly
