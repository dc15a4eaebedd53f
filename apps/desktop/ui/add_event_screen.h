#pragma once
// The form of one appointment: title (required), description, date, start and end time and the
// contacts to share it with. "Termin speichern" checks the title, hands a CalendarEvent to
// CalendarService and closes the page; the cross closes it without saving.
#include <QCheckBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTime>
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

class AppRouter;
class TapArea;

class AddEventScreen : public QWidget {
    Q_OBJECT
public:
    struct DemoContact {
        QString jid;
        QString name;
    };

    explicit AddEventScreen(AppRouter& router, QWidget* parent = nullptr);

    // The four contacts offered for sharing, in their fixed order.
    static QList<DemoContact> demoContacts();
    // 5.3.2026: day, month and year without leading zeros.
    static QString dateText(const QDate& date);
    // 07:05.
    static QString timeText(const QTime& time);
    static QDate firstDate() { return {2020, 1, 1}; }
    static QDate lastDate() { return {2100, 1, 1}; }

    QLineEdit* titleInput() const { return title_; }
    QPlainTextEdit* descriptionInput() const { return description_; }
    QLabel* titleError() const { return titleError_; }
    QPushButton* saveButton() const { return save_; }
    const QList<QCheckBox*>& contactBoxes() const { return boxes_; }
    TapArea* dateRow() const { return dateRow_; }
    TapArea* startBox() const { return startBox_; }
    TapArea* endBox() const { return endBox_; }
    QDate date() const { return date_; }
    QTime startTime() const { return start_; }
    QTime endTime() const { return end_; }
    const QStringList& selectedContacts() const { return selected_; }

    // Opens the date picker (1 January 2020 to 1 January 2100); a chosen date replaces the date.
    QCoro::Task<void> _pickDate();
    // Opens the time picker for the start (true) or the end time.
    QCoro::Task<void> _pickTime(bool start);
    void _saveEvent();

private:
    void refresh();

    AppRouter& router_;
    QLineEdit* title_;
    QPlainTextEdit* description_;
    ui::PlainLabel* titleError_;
    QPushButton* save_;
    QList<QCheckBox*> boxes_;
    TapArea* dateRow_;
    TapArea* startBox_;
    TapArea* endBox_;
    ui::PlainLabel* dateLabel_;
    ui::PlainLabel* startLabel_;
    ui::PlainLabel* endLabel_;
    QDate date_;
    QTime start_{9, 0};
    QTime end_{10, 0};
    QStringList selected_;
};

}  // namespace brenvoly
