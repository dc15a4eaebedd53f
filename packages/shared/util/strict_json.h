#pragma once
// Strict readers for records built from server answers: an absent key or JSON null gives the
// fallback, a value of another type throws JsonTypeError (naming the key, never the value).
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "shared/util/json_util.h"

namespace brenvoly {

class JsonTypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace strict {

// The object itself must be a JSON object.
void requireObject(const Json& value, const char* what);
std::optional<QString> optText(const Json& obj, const char* key);
QString text(const Json& obj, const char* key, const QString& fallback);
// Whole numbers only: 5.0 or 5.5 under an integer key is a type error.
std::optional<std::int64_t> optInteger(const Json& obj, const char* key);
// Any JSON number, cut toward zero to a whole number.
std::optional<std::int64_t> optNumberTruncated(const Json& obj, const char* key);
std::optional<bool> optBool(const Json& obj, const char* key);
// A list of texts; absent or null gives an empty list.
QStringList textList(const Json& obj, const char* key);
// An ISO-8601 time; malformed text is a type error.
std::optional<QDateTime> optTime(const Json& obj, const char* key);

}  // namespace strict
}  // namespace brenvoly
