/*
 * Turns a text into a matrix of dark and light modules with libqrencode and paints that matrix.
 * setText() encodes once and keeps the result, and each paint renders the kept matrix anew at the
 * widget's current device pixel ratio. A text without a code travels the same path as an absent
 * matrix, which render() turns into a grey note.
 */
#include "brenvoly_ui/common/qr_code_view.h"

#include <QPainter>
#include <memory>
#include <qrencode.h>

#include "brenvoly_ui/theme/app_theme.h"

namespace brenvoly::ui {

namespace {
// The code is allocated by the C library, so it has to go back through QRcode_free() and not
// through delete.
struct QrCodeDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};
}  // namespace

std::optional<QrMatrix> QrCodeView::encode(const QString& text) {
    // libqrencode refuses the empty input (and would stop at a NUL byte of a C string): encode
    // the bytes themselves and treat every refusal as "no code".
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty()) {
        return std::nullopt;
    }
    std::unique_ptr<QRcode, QrCodeDeleter> code(
        QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                          QR_ECLEVEL_L));
    if (!code || code->width <= 0) {
        return std::nullopt;
    }
    QrMatrix matrix;
    matrix.width = code->width;
    matrix.modules.resize(static_cast<size_t>(code->width) * static_cast<size_t>(code->width));
    for (size_t i = 0; i < matrix.modules.size(); ++i) {
        // Only the lowest bit of a module's byte tells dark from light; libqrencode uses the
        // higher bits to note the module's role in the symbol.
        matrix.modules[i] = (code->data[i] & 1) != 0;
    }
    return matrix;
}

QImage QrCodeView::render(const std::optional<QrMatrix>& matrix, const Options& options, qreal scale) {
    // Rounded up so that a fractional scale cuts nothing off: 201 at 1.25 is 251.25 and gives 252
    // device pixels.
    const int side = qCeil(options.size * scale);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.scale(scale, scale);
    const qreal inner = options.size - 2.0 * options.quietMargin;
    if (!matrix || matrix->width <= 0 || inner <= 0) {
        p.setPen(QColor::fromRgba(colors::grey));
        p.setFont(AppTheme::baseFont(12));
        p.drawText(QRectF(0, 0, options.size, options.size), Qt::AlignCenter, emptyStateText());
        return image;
    }
    // Usually not a whole number: a 200 square with margins of 10 leaves 180, and 21 modules
    // across are about 8.57 each.
    const qreal module = inner / matrix->width;
    p.setPen(Qt::NoPen);
    p.setBrush(options.dark);
    for (int y = 0; y < matrix->width; ++y) {
        for (int x = 0; x < matrix->width; ++x) {
            if (matrix->dark(x, y)) {
                // Neighbouring squares overlap by a hair so no seam shows between them.
                p.drawRect(QRectF(options.quietMargin + x * module, options.quietMargin + y * module, module + 0.02,
                                  module + 0.02));
            }
        }
    }
    return image;
}

QrCodeView::QrCodeView(const QString& text, Options options, QWidget* parent)
    : QWidget(parent), options_(options) {
    setFixedSize(options_.size, options_.size);
    setAccessibleName(QStringLiteral("QR-Code"));
    setText(text);
}

void QrCodeView::setText(const QString& text) {
    text_ = text;
    matrix_ = encode(text);
    setAccessibleDescription(matrix_ ? text : emptyStateText());
    update();
}

void QrCodeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The image holds device pixels and is drawn into a logical rectangle, so at a ratio of 1.5
    // its 300 pixels fill a 200 square one to one.
    p.drawImage(QRectF(0, 0, options_.size, options_.size), render(matrix_, options_, devicePixelRatioF()));
}

}  // namespace brenvoly::ui
