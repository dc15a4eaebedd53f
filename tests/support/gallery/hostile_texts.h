#pragma once
// Texts a peer or the server can send that must show literally: markup that Qt would render, an
// image tag that makes rich text read a file without end, entities, and a name of 1 MiB. The
// "hostile" entries of the gallery show them on the components and screens that show names and
// server texts; the hostile-text walk checks every label and tool tip of every entry.
#include <QString>
#include <QStringList>

namespace brenvoly::gallery {

inline QString hostileImage() {
    return QStringLiteral("<img src=\"file:&#47;&#47;&#47;dev&#47;zero\">");
}
inline QString hostileMarkup() {
    return QStringLiteral("<b>Fett</b> <a href=\"https://example.com\">Link</a> &amp; &lt;i&gt; <h1>Titel</h1>");
}
// 1 MiB of one word.
inline QString hostileHugeName() {
    return QString(1024 * 1024, QLatin1Char('W'));
}
// Pieces of the texts above that only appear when a text holds them unescaped.
inline QStringList hostileTokens() {
    return {QStringLiteral("<img"), QStringLiteral("<b>"), QStringLiteral("<a "), QStringLiteral("<h1>"),
            QStringLiteral("&#47;")};
}

}  // namespace brenvoly::gallery
