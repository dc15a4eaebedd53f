// The QR component: what it encodes (level L, smallest version, the text's UTF-8 bytes), that a
// decoder reads the drawn picture back, and the empty state for texts no code can hold.
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>
#include <qrencode.h>

#include "brenvoly_ui/common/qr_code_view.h"
#include "support/qr_decoder.h"

namespace brenvoly::ui {
namespace {

using testing::decodeQrCodes;

// The drawn square scaled up, on a white border, as a camera would see it.
QImage photographed(const QrCodeView& view) {
    const QImage drawn = QrCodeView::render(view.matrix(), view.options(), 4.0);
    QImage canvas(drawn.width() + 80, drawn.height() + 80, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    p.drawImage(40, 40, drawn);
    return canvas;
}

TEST(QrCodeViewTest, DecoderReadsTheTextBackUnchanged) {
    for (const QString& text : {QStringLiteral("AB12CD"), QStringLiteral("ännchen.überlänge"), QStringLiteral("🦊-482913"),
                               QStringLiteral("My username: zoë ☕"), QString(500, QLatin1Char('x'))}) {
        SCOPED_TRACE(text.toStdString());
        QrCodeView view(text);
        ASSERT_FALSE(view.isEmptyState());
        const QList<QByteArray> found = decodeQrCodes(photographed(view));
        ASSERT_EQ(found.size(), 1);
        EXPECT_EQ(found.first(), text.toUtf8());
    }
}

TEST(QrCodeViewTest, SmallestVersionAtLevelL) {
    // Version 1 at level L holds 17 bytes, version 2 holds 32; a version's width is 17 + 4 * v.
    struct Case {
        int bytes;
        int width;
    } cases[] = {{1, 21}, {17, 21}, {18, 25}, {32, 25}, {33, 29}};
    for (const Case& c : cases) {
        const auto m = QrCodeView::encode(QString(c.bytes, QLatin1Char('a')));
        ASSERT_TRUE(m) << c.bytes;
        EXPECT_EQ(m->width, c.width) << c.bytes;
    }
    // The same modules as libqrencode's own 8-bit encoding of the UTF-8 bytes at level L.
    const QByteArray bytes = QStringLiteral("Grüße").toUtf8();
    QRcode* reference = QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_L);
    ASSERT_NE(reference, nullptr);
    const auto mine = QrCodeView::encode(QStringLiteral("Grüße"));
    ASSERT_TRUE(mine);
    ASSERT_EQ(mine->width, reference->width);
    for (int i = 0; i < reference->width * reference->width; ++i) {
        EXPECT_EQ(mine->modules[static_cast<size_t>(i)], (reference->data[i] & 1) != 0) << i;
    }
    QRcode_free(reference);
}

TEST(QrCodeViewTest, TextsNoCodeHoldsShowTheEmptyState) {
    // The empty text (libqrencode refuses it) and one beyond version 40's 2953 bytes at level L.
    for (const QString& text : {QString(), QString(2954, QLatin1Char('z'))}) {
        QrCodeView view(text);
        EXPECT_TRUE(view.isEmptyState());
        EXPECT_FALSE(QrCodeView::encode(text).has_value());
        view.resize(view.sizeHint());
        const QImage shown = view.grab().toImage();
        EXPECT_EQ(shown.size(), QSize(200, 200));
        EXPECT_TRUE(decodeQrCodes(photographed(view)).isEmpty());
    }
    // Exactly 2953 bytes still fit.
    EXPECT_TRUE(QrCodeView::encode(QString(2953, QLatin1Char('z'))).has_value());
}

TEST(QrCodeViewTest, DarkModulesInTheirColourInsideAWhiteMargin) {
    QrCodeView view(QStringLiteral("zoë"), QrCodeView::Options{200, 10, QColor(0x0D, 0x0D, 0x0D)});
    const QImage image = QrCodeView::render(view.matrix(), view.options());
    ASSERT_EQ(image.size(), QSize(200, 200));
    // The quiet margin is white all round; the top-left finder pattern starts dark right after it.
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(image.pixelColor(i, 3), QColor(Qt::white));
        EXPECT_EQ(image.pixelColor(3, i), QColor(Qt::white));
    }
    EXPECT_EQ(image.pixelColor(12, 12), QColor(0x0D, 0x0D, 0x0D));
}

}  // namespace
}  // namespace brenvoly::ui
