#pragma once
// A short message floating over the lower edge of a window. One at a time per window: a new
// snackbar replaces the one shown. It disappears after its duration (4 s, or the 2 s variant).
#include <QList>
#include <QPointer>
#include <QRgb>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>

#include "brenvoly_ui/theme/app_theme.h"

namespace brenvoly::ui {

class Snackbar : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kLong{4000};
    static constexpr std::chrono::milliseconds kShort{2000};

    // Shows `text` over the window of `anchor`, replacing the window's current snackbar. With
    // `keepClear` (a composer, say) the snackbar floats above that widget instead of over it.
    // Lines that wrap continue under their second column (the text after the first run of two or
    // more blanks, as in "/hilfe       diese Liste"), so column layouts stay columns.
    static Snackbar* show(QWidget* anchor, const QString& text, std::chrono::milliseconds duration = kLong,
                          QRgb textColor = colors::orange, const QWidget* keepClear = nullptr);
    // The snackbar shown in the window of `anchor`, or none.
    static Snackbar* current(QWidget* anchor);
    // Hides the window's snackbar at once (when what it announced has arrived).
    static void dismiss(QWidget* anchor);

    QString text() const { return text_; }
    std::chrono::milliseconds duration() const { return duration_; }

    QSize sizeHint() const override;

    // The wrapped lines within `width`: each with its x offset and text.
    struct Line {
        qreal x;
        QString text;
    };
    QList<Line> layoutLines(int width) const;

signals:
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Snackbar(QWidget* window, const QString& text, std::chrono::milliseconds duration, QRgb textColor);
    void place();
    QRect textRect() const;

    QString text_;
    std::chrono::milliseconds duration_;
    QRgb textColor_;
    QTimer timer_;
    QPointer<const QWidget> keepClear_;
};

}  // namespace brenvoly::ui
