/*
 * Builds PNG and WAV files as bytes in memory, without touching the disk.
 */
#include "support/media_samples.h"

#include <QBuffer>
#include <QImage>
#include <QtEndian>
#include <algorithm>

namespace brenvoly::testing {

QByteArray pngOf(int width, int height, const QColor& color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray wavOf(quint16 format, quint16 channels, quint16 bits, const QByteArray& samples) {
    constexpr quint32 rate = kSampleWavRate;
    const auto dataBytes = static_cast<quint32>(samples.size());
    QByteArray out("RIFF");
    auto le32 = [&out](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    auto le16 = [&out](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    // This size counts what follows the field: 4 bytes of "WAVE", 24 of format chunk and 8 of data
    // header make 36, so 8,000 sample bytes give 8,036.
    le32(36 + dataBytes);
    out += "WAVEfmt ";
    le32(16);
    le16(format);
    le16(channels);
    le32(rate);
    // A depth under 8 bits counts as one byte, so the rate is not 0; 16 bits in 2 channels give
    // 32,000 bytes a second.
    le32(rate * channels * std::max<quint16>(1, bits / 8));
    le16(static_cast<quint16>(channels * std::max<quint16>(1, bits / 8)));
    le16(bits);
    out += "data";
    le32(dataBytes);
    out += samples;
    return out;
}

}  // namespace brenvoly::testing
