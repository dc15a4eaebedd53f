#pragma once
// Reads QR codes back from a picture, for tests (zbar).
#include <QByteArray>
#include <QImage>
#include <QList>

namespace brenvoly::testing {

// The raw bytes of every QR code found in `image` (no character-set conversion).
QList<QByteArray> decodeQrCodes(const QImage& image);

}  // namespace brenvoly::testing
