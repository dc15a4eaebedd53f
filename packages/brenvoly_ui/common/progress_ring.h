#pragma once
// A small indeterminate progress indicator: a three-quarter ring in one colour that turns once a
// second while it is shown. Read out as "Lädt".
#include <QRgb>
#include <QVariantAnimation>
#include <QWidget>

namespace brenvoly::ui {

class ProgressRing : public QWidget {
    Q_OBJECT
public:
    ProgressRing(QRgb color, int size, QWidget* parent = nullptr);

    QRgb color() const { return color_; }
    bool isSpinning() const { return spin_.state() == QAbstractAnimation::Running; }

    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QRgb color_;
    int size_;
    QVariantAnimation spin_;
};

}  // namespace brenvoly::ui
