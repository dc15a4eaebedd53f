#pragma once
// The 44-byte header of a 16-bit PCM WAV file (Qt reads WAV files but does not write them).
#include <QByteArray>
#include <QtGlobal>

namespace brenvoly {

inline constexpr int kWavHeaderSize = 44;

// RIFF/WAVE header for `dataBytes` bytes of signed 16-bit little-endian samples.
QByteArray wavHeader(int sampleRate, int channelCount, quint32 dataBytes);
// Rewrites the two size fields of an existing header for `dataBytes` bytes of samples.
void setWavDataSize(char* header, quint32 dataBytes);

}  // namespace brenvoly
