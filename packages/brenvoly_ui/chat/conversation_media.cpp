/*
 * Sorts a conversation's messages into three lists, pictures with videos, files and web links, and
 * picks a column count for their grid. collectConversationMedia unpacks each message, reads its
 * metadata through small helpers that turn a wrong kind into "absent", and falls back to findLinks
 * for texts without a file address. Sorting happens once after the pass, so the order of the input
 * matters only between equal timestamps.
 */
#include "brenvoly_ui/chat/conversation_media.h"

#include <algorithm>
#include <cmath>

namespace brenvoly {

namespace {

QString metaText(const Json& meta, const char* key) {
    auto it = meta.find(key);
    if (it == meta.end() || !it->is_string()) {
        return QString();
    }
    return json::fromStd(it->get<std::string>());
}

// Integers are returned as they are; a fraction is cut toward zero, so 1536.9 gives 1536.
std::optional<std::int64_t> metaSize(const Json& meta, const char* key) {
    auto it = meta.find(key);
    if (it == meta.end() || !it->is_number()) {
        return std::nullopt;
    }
    if (it->is_number_integer()) {
        return it->get<std::int64_t>();
    }
    const double value = it->get<double>();
    // Must come before the cast: converting NaN or a double beyond the 64-bit range is undefined
    // behaviour.
    if (!std::isfinite(value) || std::fabs(value) > 9.0e15) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(std::trunc(value));
}

void newestFirst(QList<MediaItem>& items) {
    // Stable, so several links from one message keep their order in the text.
    std::stable_sort(items.begin(), items.end(), [](const MediaItem& a, const MediaItem& b) {
        return a.message.timestamp() > b.message.timestamp();
    });
}

}  // namespace

const QRegularExpression& linkPattern() {
    static const QRegularExpression pattern(QStringLiteral("https?://[^\\s<>\"]+"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

QList<LinkSpan> findLinks(const QString& text) {
    QList<LinkSpan> spans;
    // Each match contains "://", so a text without it skips the regular expression.
    if (!text.contains(QLatin1String("://"))) {
        return spans;
    }
    auto it = linkPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        spans.append(LinkSpan{match.capturedStart(), match.capturedLength(), match.captured()});
    }
    return spans;
}

ConversationMedia collectConversationMedia(const QList<Message>& messages) {
    ConversationMedia result;
    for (const Message& original : messages) {
        if (original.isReaction()) {
            continue;
        }
        // The checks below, for vapor, type and metadata, look at the unpacked message, while the
        // reaction check looks at the original.
        const Message m = original.forDisplay();
        if (m.isVapor()) {
            continue;
        }
        const Json meta = (m.metadata() && m.metadata()->is_object()) ? *m.metadata() : Json::object();
        const QString url = metaText(meta, "fileUrl");
        if (!url.isEmpty()) {
            QString name = metaText(meta, "fileName");
            if (name.isEmpty()) {
                // "files/a/b.pdf" gives "b.pdf"; an address without a slash is used whole.
                const qsizetype slash = url.lastIndexOf(QLatin1Char('/'));
                name = slash < 0 ? url : url.mid(slash + 1);
            }
            MediaItem item{m, url, name, metaSize(meta, "fileSize")};
            // A file address decides before the type does: a text message that has one lands in
            // the files, and its body is not searched for links.
            if (m.type() == MessageType::image || m.type() == MessageType::video) {
                result.media.append(std::move(item));
            } else {
                result.files.append(std::move(item));
            }
        } else if (m.type() == MessageType::text) {
            for (const LinkSpan& link : findLinks(m.body())) {
                result.links.append(MediaItem{m, link.url, link.url, std::nullopt});
            }
        }
    }
    newestFirst(result.media);
    newestFirst(result.files);
    newestFirst(result.links);
    return result;
}

int mediaGridColumns(int width) {
    // Integer division: 540 gives 5; 100 gives 0, raised to 2; 1000 gives 9, cut to 6.
    return std::clamp(width / 108, 2, 6);
}

}  // namespace brenvoly
