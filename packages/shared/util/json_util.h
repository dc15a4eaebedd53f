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

#include "signal_protocol/crypto/json.h"

namespace brenvoly {

// Objects keep their keys in insertion order (what is signed, compared and written back).
using Json = signal_protocol::Json;

namespace json {

// Outside input nested deeper than this is refused before it becomes a value: copying,
// dumping or comparing a value recurses once per level. The protocol's deepest frame nests
// five levels (envelope, payload, a list, its element, an object inside it).
inline constexpr int kMaxDepth = 32;

std::string toStd(const QString& s);
// UTF-8 to text; every character is kept (a leading U+FEFF too), invalid bytes become U+FFFD.
QString fromStd(std::string_view s);
// Strict UTF-8 to text: none on any invalid byte; every character is kept (a leading U+FEFF too).
std::optional<QString> fromUtf8Strict(const QByteArray& bytes);

// The deepest nesting of arrays and objects in `text` (a top-level object counts 1); stops
// counting once `limit` is exceeded and answers limit + 1. Exact for valid JSON; never recurses.
int nestingDepth(std::string_view text, int limit = kMaxDepth);
// Parses `text` as JSON; none when it is not valid JSON or nested deeper than `kMaxDepth`.
// Never throws.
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
// Canonical standard base64 with "=" fill (the encryption package's reader): none on any other
// character, a bad length, a missing or extra fill or stray bits in the last group.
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
