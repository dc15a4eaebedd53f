/*
 * Turns the picture into tightly packed 8-bit grey pixels, lets zbar scan them for QR codes only,
 * and copies each result out before the zbar objects are destroyed.
 */
#include "support/qr_decoder.h"

#include <vector>
#include <zbar.h>

using namespace zbar;

namespace brenvoly::testing {

QList<QByteArray> decodeQrCodes(const QImage& image) {
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const int w = grey.width();
    const int h = grey.height();
    std::vector<unsigned char> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        // QImage pads each row to a multiple of 4 bytes, zbar expects none: a row 30 pixels wide
        // takes 32 bytes there and 30 here.
        std::copy_n(grey.constScanLine(y), w, pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(w));
    }
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    // Turns every symbology off first, so that other barcodes in the picture give no results.
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
    zbar_image_t* zimage = zbar_image_create();
    zbar_image_set_format(zimage, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(zimage, static_cast<unsigned>(w), static_cast<unsigned>(h));
    // Without a cleanup handler zbar does not free the pixels; the vector must outlive zimage.
    zbar_image_set_data(zimage, pixels.data(), pixels.size(), nullptr);
    QList<QByteArray> out;
    if (zbar_scan_image(scanner, zimage) > 0) {
        for (const zbar_symbol_t* s = zbar_image_first_symbol(zimage); s; s = zbar_symbol_next(s)) {
            out.append(QByteArray(zbar_symbol_get_data(s), static_cast<qsizetype>(zbar_symbol_get_data_length(s))));
        }
    }
    zbar_image_destroy(zimage);
    zbar_image_scanner_destroy(scanner);
    return out;
}

}  // namespace brenvoly::testing
