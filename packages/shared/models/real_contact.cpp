/*
 * Builds contact records and shake answers from JSON through the strict readers, and formats a
 * contact's date with German month names.
 */
#include "shared/models/real_contact.h"

#include "shared/util/strict_json.h"

namespace brenvoly {

RealContact RealContact::fromJson(const Json& json) {
    strict::requireObject(json, "real contact");
    RealContact c;
    c.contactUsername = strict::text(json, "contact_username", QString());
    // Without a time the clock is read, so parsing the same JSON twice can give two different
    // values.
    c.verifiedAt = strict::optTime(json, "verified_at").value_or(QDateTime::currentDateTime());
    c.approximateLocation = strict::optText(json, "approximate_location");
    c.durationMinutes = strict::optInteger(json, "duration_minutes");
    c.verificationMethod = strict::text(json, "verification_method", QStringLiteral("qr"));
    // Accepted, checked, not kept.
    (void)strict::optText(json, "id");
    (void)strict::optText(json, "notes");
    (void)strict::optTime(json, "created_at");
    return c;
}

QString RealContact::formattedDate() const {
    static const char* const kMonths[] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                          "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    const QDate day = verifiedAt.date();
    // This check must come before the month lookup: an invalid date has month 0, which would index
    // before the start of kMonths.
    if (!day.isValid()) {
        return QString();
    }
    return QStringLiteral("%1. %2 %3")
        .arg(day.day(), 2, 10, QLatin1Char('0'))
        .arg(QString::fromUtf8(kMonths[day.month() - 1]))
        .arg(day.year());
}

ShakeResult ShakeResult::fromJson(const Json& json) {
    strict::requireObject(json, "shake answer");
    ShakeResult r;
    auto it = json.find("matched");
    // Unlike the text fields, a "matched" of another type does not throw: 1 or "true" simply
    // counts as no match.
    r.matched = it != json.end() && it->is_boolean() && it->get<bool>();
    r.contactUsername = strict::optText(json, "contact_username");
    (void)strict::optText(json, "session_id");
    return r;
}

}  // namespace brenvoly
