#pragma once
// A confirmed real contact and the answer of a shake attempt.
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

#include "shared/util/json_util.h"

namespace brenvoly {

struct RealContact {
    QString contactUsername;
    QDateTime verifiedAt;
    std::optional<QString> approximateLocation;
    std::optional<std::int64_t> durationMinutes;
    QString verificationMethod = QStringLiteral("qr");

    // Throws JsonTypeError on a value of the wrong type or a malformed time. Without
    // "verified_at" the contact carries the time of parsing.
    static RealContact fromJson(const Json& json);

    // "05. März 2024": the date of verifiedAt as parsed, without conversion to local time.
    QString formattedDate() const;
};

struct ShakeResult {
    bool matched = false;
    std::optional<QString> contactUsername;

    static ShakeResult fromJson(const Json& json);
};

}  // namespace brenvoly
