#pragma once
// The calendar entries of this run, in memory only.
#include <QList>
#include <QObject>

#include "desktop/models/calendar_event.h"

namespace brenvoly {

class CalendarService : public QObject {
    Q_OBJECT
public:
    explicit CalendarService(QObject* parent = nullptr) : QObject(parent) {}

    const QList<CalendarEvent>& events() const { return events_; }
    bool isLoading() const { return false; }

    void addEvent(const CalendarEvent& event);

signals:
    void changed();

private:
    QList<CalendarEvent> events_;
};

}  // namespace brenvoly
