#pragma once
// A QR code of one text: error-correction level L, the smallest version that holds the text,
// square dark modules on a white square with a quiet margin. Encoded with libqrencode. A text
// that cannot be encoded (the empty text, or one too long for any version) shows the empty
// state: the white square with a grey note, never a broken code.
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

namespace brenvoly::ui {

// The modules of one QR code, row by row (true = dark), without the quiet zone.
struct QrMatrix {
    int width = 0;
    std::vector<bool> modules;

    bool dark(int x, int y) const { return modules[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
    bool operator==(const QrMatrix&) const = default;
};

class QrCodeView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        int size = 200;          // the whole square, margin included (logical pixels)
        int quietMargin = 10;    // white border on every side
        QColor dark = Qt::black;  // the modules and finder patterns
    };

    explicit QrCodeView(const QString& text, Options options, QWidget* parent = nullptr);
    explicit QrCodeView(const QString& text, QWidget* parent = nullptr) : QrCodeView(text, Options{}, parent) {}

    // The UTF-8 bytes of `text` at level L in the smallest version; none for the empty text or
    // a text no version holds.
    static std::optional<QrMatrix> encode(const QString& text);
    // The square as drawn, at `scale` device pixels per logical pixel.
    static QImage render(const std::optional<QrMatrix>& matrix, const Options& options, qreal scale = 1.0);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    const std::optional<QrMatrix>& matrix() const { return matrix_; }
    // True while the empty state is shown.
    bool isEmptyState() const { return !matrix_.has_value(); }
    const Options& options() const { return options_; }

    QSize sizeHint() const override { return {options_.size, options_.size}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

    static QString emptyStateText() { return QStringLiteral("Kein Code"); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Options options_;
    std::optional<QrMatrix> matrix_;
};

}  // namespace brenvoly::ui
