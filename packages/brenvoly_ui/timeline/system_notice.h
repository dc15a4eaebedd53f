#pragma once
// A centred notice in the timeline (a new device, a knock, other local notices): a chip with an
// icon and wrapping text, orange for "device_added", grey otherwise. Painted by the timeline's
// delegate with paint() and heightFor(); the widget is the row alone.
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "brenvoly_ui/theme/app_icons.h"

class QPainter;

namespace brenvoly::ui {

class SystemNotice : public QWidget {
    Q_OBJECT
public:
    struct Style {
        QRgb color;
        AppIcon icon;
        qreal borderOpacity;
    };

    SystemNotice(const QString& text, const QString& kind, QWidget* parent = nullptr);

    static Style styleFor(const QString& kind);
    static int heightFor(int width, const QString& text);
    static void paint(QPainter& painter, const QRect& row, const QString& text, const QString& kind);
    // The lines the notice shows in a row of `width`: wrapped at blanks; a word longer than a
    // line breaks after a hyphen it holds, or else between two characters with "-" added.
    static QStringList linesFor(int width, const QString& text);

    QString text() const { return text_; }
    QString kind() const { return kind_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return heightFor(width, text_); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QString kind_;
};

}  // namespace brenvoly::ui
