/*
 * Appends each new event, duplicates included, before it announces the change.
 */
#include "desktop/services/calendar_service.h"

namespace brenvoly {

void CalendarService::addEvent(const CalendarEvent& event) {
    events_.append(event);
    emit changed();
}

}  // namespace brenvoly
