/*
 * Reads typed fields and separates "not there" from "there but wrong". The optional readers go
 * through find, whose nullptr becomes nullopt or an empty list, and report a wrong type through
 * fail, which throws. A non-object `obj` also reads as having no fields, so a caller that must
 * refuse it calls requireObject first.
 */
#include "shared/util/strict_json.h"

namespace brenvoly::strict {

namespace {
// The pointer leads into `obj` and is valid only while that value lives unchanged.
const Json* find(const Json& obj, const char* key) {
    if (!obj.is_object()) {
        return nullptr;
    }
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

[[noreturn]] void fail(const char* key, const char* expected) {
    throw JsonTypeError(std::string("\"") + key + "\" is not " + expected);
}
}  // namespace

void requireObject(const Json& value, const char* what) {
    if (!value.is_object()) {
        throw JsonTypeError(std::string(what) + " is not a JSON object");
    }
}

std::optional<QString> optText(const Json& obj, const char* key) {
    const Json* v = find(obj, key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_string()) {
        fail(key, "a text");
    }
    return json::fromStd(v->get_ref<const std::string&>());
}

QString text(const Json& obj, const char* key, const QString& fallback) {
    return optText(obj, key).value_or(fallback);
}

std::optional<std::int64_t> optInteger(const Json& obj, const char* key) {
    const Json* v = find(obj, key);
    if (!v) {
        return std::nullopt;
    }
    // Tested first because is_number_integer is true for unsigned values too. 9223372036854775808,
    // one above INT64_MAX, fails here instead of turning negative in the cast.
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) {
            fail(key, "a whole number in range");
        }
        return static_cast<std::int64_t>(u);
    }
    if (!v->is_number_integer()) {
        fail(key, "a whole number");
    }
    return v->get<std::int64_t>();
}

std::optional<std::int64_t> optNumberTruncated(const Json& obj, const char* key) {
    const Json* v = find(obj, key);
    if (!v) {
        return std::nullopt;
    }
    if (v->is_number_float()) {
        const double d = v->get<double>();
        // Written as a negated range so that NaN, which fails both comparisons, is refused as
        // well. Inside the range 5.9 becomes 5; numbers stored as integers go on to optInteger.
        if (!(d >= -9.2e18 && d <= 9.2e18)) {
            fail(key, "a number in range");
        }
        return static_cast<std::int64_t>(d);
    }
    return optInteger(obj, key);
}

std::optional<bool> optBool(const Json& obj, const char* key) {
    const Json* v = find(obj, key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_boolean()) {
        fail(key, "a bool");
    }
    return v->get<bool>();
}

QStringList textList(const Json& obj, const char* key) {
    const Json* v = find(obj, key);
    if (!v) {
        return {};
    }
    if (!v->is_array()) {
        fail(key, "a list");
    }
    QStringList out;
    // One element of another type, null included, fails the whole list; no partial list is
    // returned.
    for (const auto& element : *v) {
        if (!element.is_string()) {
            fail(key, "a list of texts");
        }
        out.append(json::fromStd(element.get_ref<const std::string&>()));
    }
    return out;
}

std::optional<QDateTime> optTime(const Json& obj, const char* key) {
    const auto value = optText(obj, key);
    if (!value) {
        return std::nullopt;
    }
    auto parsed = json::parseIso(*value);
    if (!parsed) {
        fail(key, "an ISO-8601 time");
    }
    return parsed;
}

}  // namespace brenvoly::strict
