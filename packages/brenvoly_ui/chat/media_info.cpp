/*
 * Turns the metadata of a message into values with fixed types, so that the bubble code needs no
 * checks of its own. Lookups go through metaValue, which gives null for absent metadata and for a
 * missing key alike; a value of the wrong type then ends in the same default as a missing one.
 * mediaInfoOf picks its defaults by the message type and passes a stored address through the
 * resolver.
 */
#include "brenvoly_ui/chat/media_info.h"

#include <cmath>

namespace brenvoly {

namespace {

const Json* metaValue(const Message& m, const char* key) {
    const auto& meta = m.metadata();
    if (!meta || !meta->is_object()) {
        return nullptr;
    }
    // The returned pointer refers into the metadata and is no copy, so callers read it at once and
    // do not keep it.
    auto it = meta->find(key);
    return it == meta->end() ? nullptr : &*it;
}

QString metaText(const Message& m, const char* key) {
    const Json* v = metaValue(m, key);
    return (v && v->is_string()) ? json::fromStd(v->get<std::string>()) : QString();
}

}  // namespace

MediaInfo mediaInfoOf(const Message& m, const std::function<QString(const QString&)>& resolveMediaUrl) {
    MediaInfo info;
    const bool video = m.type() == MessageType::video;
    info.name = metaText(m, "fileName");
    if (info.name.isEmpty()) {
        info.name = video ? QStringLiteral("Video") : QStringLiteral("Datei");
    }
    info.type = metaText(m, "fileType");
    if (info.type.isEmpty()) {
        info.type = video ? QStringLiteral("video/mp4") : QStringLiteral("application/octet-stream");
    }
    if (const Json* size = metaValue(m, "fileSize"); size && size->is_number()) {
        const double value = size->get<double>();
        // Integers are read directly, since a double holds whole numbers exactly only up to 2^53.
        if (size->is_number_integer()) {
            info.size = size->get<std::int64_t>();
        } else if (std::isfinite(value) && std::fabs(value) < 9.0e15) {
            // Casting NaN or a number outside the int64 range is undefined, hence the checks
            // before it: 1536.9 gives 1536, while infinity leaves the size at 0.
            info.size = static_cast<std::int64_t>(std::trunc(value));
        }
    }
    const QString path = metaText(m, "fileUrl");
    if (!path.isEmpty()) {
        // Without a resolver the stored path itself is the address; calling an empty std::function
        // would throw.
        info.address = resolveMediaUrl ? resolveMediaUrl(path) : path;
    }
    return info;
}

ui::ChatIcon iconForMimeType(const QString& type) {
    // A substring test, so "application/x-pdf" counts as well; the kinds below need their prefix.
    if (type.contains(QLatin1String("pdf"))) {
        return ui::ChatIcon::Pdf;
    }
    if (type.startsWith(QLatin1String("image/"))) {
        return ui::ChatIcon::Image;
    }
    if (type.startsWith(QLatin1String("video/"))) {
        return ui::ChatIcon::Film;
    }
    if (type.startsWith(QLatin1String("audio/"))) {
        return ui::ChatIcon::Audio;
    }
    return ui::ChatIcon::File;
}

int voiceDurationSeconds(const Message& m) {
    const Json* v = metaValue(m, "duration");
    if (!v) {
        return 0;
    }
    if (v->is_number_integer()) {
        const auto value = v->get<std::int64_t>();
        return value > 0 && value < (1 << 30) ? static_cast<int>(value) : 0;
    }
    if (v->is_number_float()) {
        // Cut before the range test, so 0.9 becomes 0 and counts as no duration, while 7.8 gives
        // 7.
        const double value = std::trunc(v->get<double>());
        return std::isfinite(value) && value > 0 && value < (1 << 30) ? static_cast<int>(value) : 0;
    }
    if (v->is_string()) {
        bool ok = false;
        // toInt refuses a text such as "12.5" or "12s" as a whole and clears ok.
        const int value = json::fromStd(v->get<std::string>()).toInt(&ok);
        return ok && value > 0 ? value : 0;
    }
    return 0;
}

QString formatVoiceDuration(int seconds) {
    const int s = std::max(0, seconds);
    return QStringLiteral("%1:%2").arg((s / 60) % 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace brenvoly
