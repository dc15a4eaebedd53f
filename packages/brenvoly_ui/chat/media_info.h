#pragma once
// The media description of a file, image, video or voice message, read from its metadata, and
// the small rules of the media bodies (icon by type, voice duration).
#include <QString>
#include <cstdint>
#include <functional>

#include "brenvoly_ui/chat/chat_icons.h"
#include "shared/models/message.h"

namespace brenvoly {

struct MediaInfo {
    QString name;         // "fileName", else the kind's default ("Datei", "Video")
    QString type;         // "fileType", else "application/octet-stream" ("video/mp4" for videos)
    std::int64_t size = 0;  // "fileSize" cut to a whole number, else 0
    QString address;      // the resolved "fileUrl"; empty when the message holds no address
};

// A message without a "fileUrl" (or with an empty one) has no address: its body shows the
// not-available state and nothing is fetched, whatever the resolver would make of "".
MediaInfo mediaInfoOf(const Message& message, const std::function<QString(const QString&)>& resolveMediaUrl);

// PDF, image, film, audio track or generic file, tested in this order.
ui::ChatIcon iconForMimeType(const QString& type);

// "duration": a whole number, a number cut towards zero, or a text holding a whole number;
// anything else 0.
int voiceDurationSeconds(const Message& message);
// Minutes modulo 60, ":", seconds as two digits (65 -> "1:05", 3725 -> "2:05").
QString formatVoiceDuration(int seconds);

}  // namespace brenvoly
