#pragma once
// The day label between the messages of two days: a centred grey chip reading "Heute",
// "Gestern" or the date. The chat timeline paints it in its delegate with paint() and
// heightFor(); the widget is the same row on its own.
#include <QDateTime>
#include <QWidget>

class QPainter;

namespace brenvoly::ui {

class DateSeparator : public QWidget {
    Q_OBJECT
public:
    explicit DateSeparator(const QDateTime& day, QWidget* parent = nullptr);

    // The label of `day` seen at `now`, counted in calendar days of the local time zone:
    // "Heute", "Gestern", else dd.MM.y (future days are dates too).
    static QString labelFor(const QDateTime& day, const QDateTime& now = QDateTime::currentDateTimeUtc());

    // The row's height (the same at every width).
    static int heightFor();
    // Paints the row with `label` into `row` (a full-width rectangle of the timeline).
    static void paint(QPainter& painter, const QRect& row, const QString& label);

    QString label() const { return label_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
};

}  // namespace brenvoly::ui
