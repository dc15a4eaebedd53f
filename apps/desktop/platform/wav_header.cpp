/*
 * Fills a WAV header field by field, little-endian on any host, and leaves both sizes to
 * setWavDataSize(), which can patch them again later.
 */
#include "desktop/platform/wav_header.h"

#include <QtEndian>
#include <cstring>

namespace brenvoly {

QByteArray wavHeader(int sampleRate, int channelCount, quint32 dataBytes) {
    QByteArray out(kWavHeaderSize, '\0');
    char* p = out.data();
    // Two bytes per sample: stereo gives 4 bytes a frame, and 48000 Hz then 192000 bytes a second.
    const quint16 frameBytes = static_cast<quint16>(2 * channelCount);
    std::memcpy(p, "RIFF", 4);
    std::memcpy(p + 8, "WAVE", 4);
    std::memcpy(p + 12, "fmt ", 4);
    qToLittleEndian<quint32>(16, p + 16);
    qToLittleEndian<quint16>(1, p + 20);  // PCM
    qToLittleEndian<quint16>(static_cast<quint16>(channelCount), p + 22);
    qToLittleEndian<quint32>(static_cast<quint32>(sampleRate), p + 24);
    qToLittleEndian<quint32>(static_cast<quint32>(sampleRate) * frameBytes, p + 28);
    qToLittleEndian<quint16>(frameBytes, p + 32);
    qToLittleEndian<quint16>(16, p + 34);
    std::memcpy(p + 36, "data", 4);
    setWavDataSize(p, dataBytes);
    return out;
}

void setWavDataSize(char* header, quint32 dataBytes) {
    // The RIFF size leaves out its first 8 bytes, so 1000 sample bytes give 1036.
    qToLittleEndian<quint32>(36 + dataBytes, header + 4);
    qToLittleEndian<quint32>(dataBytes, header + 40);
}

}  // namespace brenvoly
