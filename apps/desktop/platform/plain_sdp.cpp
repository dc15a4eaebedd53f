#include "desktop/platform/plain_sdp.h"

namespace brenvoly {

namespace {

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

}  // namespace

std::optional<QList<QStringView>> PlainSdp::lines(QStringView text) {
    QList<QStringView> out;
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype feed = text.indexOf(u'\n', start);
        qsizetype end = feed < 0 ? text.size() : feed;
        // CRLF ends a line as LF does; a carriage return anywhere else is refused below.
        if (feed >= 0 && end > start && text[end - 1] == u'\r') --end;
        const QStringView line = text.sliced(start, end - start);
        if (line.size() < 2 || !isAsciiLetter(line[0]) || line[1] != u'=') return std::nullopt;
        if (line.contains(u'\r') || line.contains(QChar(u'\0'))) return std::nullopt;
        // The parser passes over a last line that has neither a value nor an end.
        if (feed < 0 && line.size() == 2) return std::nullopt;
        out.append(line);
        start = feed < 0 ? text.size() : feed + 1;
    }
    return out;
}

}  // namespace brenvoly
