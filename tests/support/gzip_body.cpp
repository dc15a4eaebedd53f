/*
 * Compresses data into a single gzip stream in memory, pulling the input piece by piece from a
 * callback. The callback fills a chunk and returns false with the last one, which makes the loop
 * finish the stream. One caller hands over its whole input at once; the other produces zeros in
 * blocks of at most 1 MiB, so a huge decoded size never sits in memory.
 */
#include "support/gzip_body.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace brenvoly::testing {

namespace {

// Feeds `next(chunk)` (false at the end) through one gzip stream.
template <typename Next>
QByteArray gzipStream(Next next) {
    z_stream z{};
    // 15 + 16: a gzip header and trailer around the deflate stream.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    QByteArray out;
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    QByteArray chunk;
    bool more = true;
    while (more) {
        more = next(chunk);
        z.next_in = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_in = static_cast<uInt>(chunk.size());
        const int flush = more ? Z_NO_FLUSH : Z_FINISH;
        int result = Z_OK;
        // A full output buffer means deflate may hold more output, so it runs again on the same
        // chunk. After the last chunk it repeats until the trailer is written.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer.data());
            z.avail_out = static_cast<uInt>(buffer.size());
            result = deflate(&z, flush);
            out.append(buffer.constData(), buffer.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
    }
    deflateEnd(&z);
    return out;
}

}  // namespace

QByteArray gzipped(const QByteArray& data) {
    return gzipStream([&](QByteArray& chunk) {
        chunk = data;
        return false;
    });
}

QByteArray gzippedZeros(qint64 bytes) {
    const QByteArray zeros(1024 * 1024, '\0');
    qint64 left = bytes;
    return gzipStream([&](QByteArray& chunk) {
        // 2.5 MiB gives blocks of 1, 1 and 0.5 MiB; 0 gives one empty block and still a valid
        // stream.
        const qint64 n = std::min<qint64>(left, zeros.size());
        chunk = zeros.left(n);
        left -= n;
        return left > 0;
    });
}

}  // namespace brenvoly::testing
