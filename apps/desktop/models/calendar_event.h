#pragma once
// One calendar entry as the add-event screen makes it.
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace brenvoly {

struct CalendarEvent {
    QString id;  // creation time in epoch milliseconds, as decimal text
    QString title;
    QString description;
    QDateTime start;
    QDateTime end;
    QStringList participants;  // JIDs

    bool operator==(const CalendarEvent&) const = default;
};

}  // namespace brenvoly
