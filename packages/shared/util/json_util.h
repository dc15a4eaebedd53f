#pragma once
// The one place where wire and stored JSON meets Qt types: text, bytes (standard base64),
// times (ISO-8601 UTC with milliseconds and "Z"). Readers are tolerant: a missing key or a
// value of the wrong type gives the fallback, never an exception.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace brenvoly {

using Json = nlohmann::ordered_json;

namespace json {

std::string toStd(const QString& s);
QString fromStd(const std::string& s);

// Parses `text` as JSON; none when it is not valid JSON. Never throws.
std::optional<Json> parse(std::string_view text);
// Parses `text` and answers it only when it is a JSON object.
std::optional<Json> parseObject(std::string_view text);
// Compact text form (UTF-8), keys in insertion order.
std::string dump(const Json& value);

// "2026-12-16T08:45:30.123Z"
QString isoUtc(const QDateTime& time);
// Accepts ISO-8601 with or without fraction and with "Z" or an offset; none when malformed.
std::optional<QDateTime> parseIso(const QString& text);

QString base64(const QByteArray& bytes);
// Strict standard base64 with "=" fill; none on any other character or a bad length.
std::optional<QByteArray> fromBase64(const QString& text);
// The same for UTF-8 text as JSON holds it.
std::optional<QByteArray> fromBase64(std::string_view text);

// Tolerant field readers on an object (a non-object `obj` reads as empty).
bool has(const Json& obj, const char* key);
QString string(const Json& obj, const char* key, const QString& fallback = {});
std::optional<QString> optString(const Json& obj, const char* key);
std::optional<std::int64_t> integer(const Json& obj, const char* key);
std::int64_t integer(const Json& obj, const char* key, std::int64_t fallback);
bool boolean(const Json& obj, const char* key, bool fallback = false);
// The value when it is an object, else an empty object.
Json object(const Json& obj, const char* key);

}  // namespace json
}  // namespace brenvoly
