/*
 * Turns JSON text into values and reads single fields out of them as Qt or standard types. Outside
 * text goes through parse, which measures the nesting before the library builds anything; a
 * refusal at either step comes back as nullopt. The field readers test the stored type before
 * reading it, so a mismatch ends in nullopt or the fallback.
 */
#include "shared/util/json_util.h"

#include <QStringDecoder>
#include <QTimeZone>

#include "signal_protocol/crypto/base64.h"

namespace brenvoly::json {

// The size goes along with the pointer, so a NUL inside the text does not end the copy early.
std::string toStd(const QString& s) {
    const QByteArray utf8 = s.toUtf8();
    return std::string(utf8.constData(), static_cast<size_t>(utf8.size()));
}

namespace {
// Keeps a leading byte-order mark as the character it is (QString::fromUtf8 drops it).
constexpr auto kKeepEveryCharacter = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;
}  // namespace

QString fromStd(std::string_view s) {
    QStringDecoder decoder(QStringConverter::Utf8, kKeepEveryCharacter);
    return decoder.decode(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())));
}

std::optional<QString> fromUtf8Strict(const QByteArray& bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, kKeepEveryCharacter);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// A flat scan that counts brackets outside strings: {"a":[1,"]"]} reaches 2, as the quoted bracket
// is skipped. Malformed text may take the depth below zero; refusing such text is left to the
// parser.
int nestingDepth(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;  // the escaped character cannot end the string
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '{':
            case '[':
                if (++depth > deepest) {
                    deepest = depth;
                    // With the default limit of 32, the 33rd open level answers 33 at once, which
                    // parse refuses.
                    if (deepest > limit) {
                        return limit + 1;
                    }
                }
                break;
            case '}':
            case ']':
                --depth;
                break;
            default:
                break;
        }
    }
    return deepest;
}

std::optional<Json> parse(std::string_view text) {
    if (nestingDepth(text) > kMaxDepth) {
        return std::nullopt;
    }
    // With exceptions off, malformed or empty text gives a discarded value instead of a throw.
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    return value;
}

std::optional<Json> parseObject(std::string_view text) {
    auto value = parse(text);
    if (!value || !value->is_object()) {
        return std::nullopt;
    }
    return value;
}

std::string dump(const Json& value) {
    // Invalid UTF-8 inside strings is replaced rather than thrown on.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Converts before formatting, because the Z is only an appended letter: 10:45:30.123 at +02:00 is
// written as 08:45:30.123Z.
QString isoUtc(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

std::optional<QDateTime> parseIso(const QString& text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) {
        t = QDateTime::fromString(text, Qt::ISODate);
    }
    if (!t.isValid()) {
        return std::nullopt;
    }
    // Qt reads text without a zone as local time. Setting the spec keeps the clock reading, so
    // 08:45:30 stays 08:45:30 in UTC, while toUTC alone would shift it by the machine's offset.
    // Text with +02:00 skips this step, and its 10:45:30 becomes 08:45:30.
    if (t.timeSpec() == Qt::LocalTime && !text.endsWith(QLatin1Char('Z'))) {
        // No zone given: times on the wire are UTC.
        t.setTimeSpec(Qt::UTC);
    }
    return t.toUTC();
}

QString base64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

std::optional<QByteArray> fromBase64(std::string_view text) {
    auto bytes = signal_protocol::base64Decode(text);
    if (!bytes) {
        return std::nullopt;
    }
    // A deep copy, so the decoded vector can be wiped right after it; wiping the returned array is
    // left to the caller.
    QByteArray out(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
    signal_protocol::wipe(*bytes);  // may have held a key
    return out;
}

std::optional<QByteArray> fromBase64(const QString& text) {
    // Checked before the conversion, since toLatin1 loses characters outside Latin-1.
    for (QChar c : text) {
        if (c.unicode() > 127) {
            return std::nullopt;
        }
    }
    const QByteArray ascii = text.toLatin1();
    return fromBase64(std::string_view(ascii.constData(), static_cast<std::size_t>(ascii.size())));
}

bool has(const Json& obj, const char* key) {
    return obj.is_object() && obj.contains(key) && !obj.at(key).is_null();
}

std::optional<QString> optString(const Json& obj, const char* key) {
    if (!obj.is_object()) {
        return std::nullopt;
    }
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) {
        return std::nullopt;
    }
    return fromStd(it->get_ref<const std::string&>());
}

QString string(const Json& obj, const char* key, const QString& fallback) {
    return optString(obj, key).value_or(fallback);
}

std::optional<std::int64_t> integer(const Json& obj, const char* key) {
    if (!obj.is_object()) {
        return std::nullopt;
    }
    auto it = obj.find(key);
    if (it == obj.end()) {
        return std::nullopt;
    }
    if (it->is_number_integer()) {
        return it->get<std::int64_t>();
    }
    if (it->is_number_float()) {
        const double d = it->get<double>();
        // The bounds lie just inside the int64 range (about 9.22e18 either way), so the cast is
        // defined; NaN fails both comparisons. The fraction is dropped: 5.9 gives 5 and -5.9 gives
        // -5.
        if (d >= -9.2e18 && d <= 9.2e18) {
            return static_cast<std::int64_t>(d);
        }
    }
    return std::nullopt;
}

std::int64_t integer(const Json& obj, const char* key, std::int64_t fallback) {
    return integer(obj, key).value_or(fallback);
}

bool boolean(const Json& obj, const char* key, bool fallback) {
    if (!obj.is_object()) {
        return fallback;
    }
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_boolean()) {
        return fallback;
    }
    return it->get<bool>();
}

// Answers a copy, so changing the result does not change `obj`.
Json object(const Json& obj, const char* key) {
    if (obj.is_object()) {
        auto it = obj.find(key);
        if (it != obj.end() && it->is_object()) {
            return *it;
        }
    }
    return Json::object();
}

}  // namespace brenvoly::json
