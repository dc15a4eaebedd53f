#pragma once
// A session description from the other party of a call, read the one way the media stack reads it.
//
// GStreamer's SDP parser, which webrtcbin uses, skips white space of any kind before a line (empty
// lines too), ends a line only at a line feed, ends a field's value at the first carriage return
// and ignores the rest of that line, and stops at a NUL. A guard that splits or trims otherwise can
// count or read other lines than the stack does. So every reader of a peer's description takes
// only plain SDP, where all of these readings agree: lines "x=value" with x a letter, each ended by
// CRLF or LF, a carriage return only before a line feed, no NUL, no empty line and nothing before
// the letter. The last line may be unended if it has a value (the parser drops one that has not).
#include <QList>
#include <QStringView>
#include <optional>

namespace brenvoly {

class PlainSdp {
public:
    // The lines of `text` without their ends, or none when `text` is not plain SDP. The views
    // point into `text`. An empty text is plain and has no lines.
    static std::optional<QList<QStringView>> lines(QStringView text);
};

}  // namespace brenvoly
