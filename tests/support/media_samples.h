#pragma once
// Small media files made in tests: pictures of one colour, and WAV files whose header says what
// the test wants it to say.
#include <QByteArray>
#include <QColor>
#include <QtGlobal>

namespace brenvoly::testing {

// A `width` x `height` PNG file filled with `color`.
QByteArray pngOf(int width, int height, const QColor& color);

// The frames a second of the WAV files made here.
inline constexpr quint32 kSampleWavRate = 8000;

// A WAV file of kSampleWavRate frames a second whose header declares `format` (1: PCM, 3: float),
// `channels` and `bits` as given, however unlikely, followed by `samples` as they are (by
// default 8,000 zero bytes).
QByteArray wavOf(quint16 format, quint16 channels, quint16 bits, const QByteArray& samples = QByteArray(8000, '\0'));

}  // namespace brenvoly::testing
