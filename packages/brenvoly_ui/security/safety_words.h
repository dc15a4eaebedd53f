#pragma once
// Four short German words both users of a call compare aloud: they are derived from the pair of
// DTLS certificate fingerprints of the media connection, so matching words mean both ends hold
// the same pair and no one sits in between.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <optional>

namespace brenvoly {

class SafetyWords {
public:
    static constexpr int kWordCount = 4;
    static constexpr int kTableSize = 256;

    // The verification table: one word per byte value. Every installation must carry this very
    // list in this order, or the two ends of a call see different words; never reorder or edit it.
    static const std::array<QStringView, kTableSize>& table();

    // Four words from the two fingerprints, in either order; empty when either fingerprint is
    // empty after normalising. A word may occur more than once.
    static QStringList fromFingerprints(const QString& first, const QString& second);

    // The fingerprint of the first usable "a=fingerprint:" line of an SDP text (the field after
    // the hash function's name); the empty text when there is none or no text at all.
    static QString fingerprintAusSdp(const std::optional<QString>& sdp);

    // The first usable "a=fingerprint:" line of an SDP text, the one `fingerprintAusSdp` reads:
    // the hash function's name (e.g. "sha-256") and the fingerprint; both empty without one.
    struct SdpFingerprint {
        QString hashFunction;
        QString value;
        friend bool operator==(const SdpFingerprint&, const SdpFingerprint&) = default;
    };
    static SdpFingerprint fingerprintAttributAusSdp(const std::optional<QString>& sdp);

    // Trimmed, upper case, without colons: "ab:cd" and "ABCD" normalise alike.
    static QString normalisiere(const QString& fingerprint);
};

}  // namespace brenvoly
