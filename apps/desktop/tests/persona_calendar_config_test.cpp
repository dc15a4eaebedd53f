/*
 * Exercises the persona list, the calendar's event list and the rule that decides which media
 * addresses may be loaded. Each service test builds its own object, changes it through its public
 * methods and reads the result back, so no service object is shared between tests. The persona
 * tests also read captured log lines, because a refused or ignored request is reported there and
 * not by a return value. The address test is a table of inputs and exact outputs for a static
 * function.
 */
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "brenvoly/build_settings.h"
#include "desktop/config/app_config.h"
#include "desktop/services/calendar_service.h"
#include "desktop/services/persona_service.h"
#include "desktop/services/session_service.h"
#include "support/log_capture.h"

namespace brenvoly {
namespace {

using testing::LogCapture;

TEST(Persona, DefaultsAndColours) {
    const auto personas = Persona::defaultPersonas();
    // Stops the test on a wrong size, since the indexing below would run past the end of a shorter
    // list.
    ASSERT_EQ(personas.size(), 3);
    EXPECT_EQ(personas[0], (Persona{"arbeit", "Arbeit", 0xFF2196F3, "Am Arbeiten"}));
    EXPECT_EQ(personas[1], (Persona{"familie", "Familie", 0xFF4CAF50, "Familienzeit"}));
    EXPECT_EQ(personas[2], (Persona{"freunde", "Freunde", 0xFF9C27B0, "Mit Freunden"}));
    EXPECT_EQ(Persona::predefinedColors.front(), 0xFFFF6600u);
    EXPECT_EQ(Persona::predefinedColors.back(), 0xFF795548u);
}

TEST(PersonaService, StartsWithArbeitAndKeepsTheSessionService) {
    PersonaService service;
    EXPECT_EQ(service.getCurrentPersona().name, "Arbeit");
    EXPECT_EQ(service.getCurrentPersona().color, 0xFF2196F3u);
    EXPECT_EQ(service.getPersonas().size(), 3);
    EXPECT_EQ(service.sessionService(), nullptr);
    SessionService session;
    service.attachSessionService(&session);
    EXPECT_EQ(service.sessionService(), &session);
}

TEST(PersonaService, SwitchDeleteAndAddWriteTheirLines) {
    PersonaService service;
    LogCapture log;

    // "arbeit" is the persona in use at the start, so the deletion is refused and all three stay.
    service.deletePersona("arbeit");
    EXPECT_EQ(service.getPersonas().size(), 3);
    EXPECT_TRUE(log.contains("PersonaService: cannot delete current persona"));

    service.switchPersona("nobody");
    EXPECT_EQ(service.currentPersonaId(), "arbeit");
    // The capture covers the whole test, so this has to come before the first switch that
    // succeeds.
    EXPECT_FALSE(log.anyContains("switched"));

    service.switchPersona("familie");
    EXPECT_EQ(service.getCurrentPersona().id, "familie");
    EXPECT_TRUE(log.contains("PersonaService: switched to familie"));

    // The same id can go now that "familie" is in use; "familie" moves up to index 0.
    service.deletePersona("arbeit");
    EXPECT_TRUE(log.contains("PersonaService: deleted persona arbeit"));
    ASSERT_EQ(service.getPersonas().size(), 2);
    EXPECT_EQ(service.getPersonas()[0].id, "familie");

    // An unknown id removes nothing but still writes the deletion line.
    service.deletePersona("ghost");
    EXPECT_TRUE(log.contains("PersonaService: deleted persona ghost"));

    const Persona mine{"1700000000000", "Sport", Persona::predefinedColors[0], "Beim Training"};
    service.addPersona(mine);
    // Ids are not checked for duplicates: 2 personas plus the same one twice gives 4, and one
    // deletion by id brings it back to 2.
    service.addPersona(mine);
    EXPECT_TRUE(log.contains("PersonaService: added persona Sport"));
    EXPECT_EQ(service.getPersonas().size(), 4);
    service.deletePersona("1700000000000");
    EXPECT_EQ(service.getPersonas().size(), 2);  // both duplicates gone

    // A copy handed out does not change the service.
    auto copy = service.getPersonas();
    copy.clear();
    EXPECT_EQ(service.getPersonas().size(), 2);
}

TEST(CalendarService, AddEventAppendsAndNotifies) {
    CalendarService service;
    EXPECT_TRUE(service.events().isEmpty());
    EXPECT_FALSE(service.isLoading());
    // The spy counts only signals sent after it is connected, so it comes before the first add.
    QSignalSpy changed(&service, &CalendarService::changed);
    const CalendarEvent a{"1", "Planung", "", QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc(), {}};
    // Null times and an empty description are stored as given.
    const CalendarEvent b{"2", "Treffen", "Kaffee", {}, {}, {"anna@brenvoly.de"}};
    service.addEvent(a);
    service.addEvent(b);
    EXPECT_EQ(changed.count(), 2);
    ASSERT_EQ(service.events().size(), 2);
    EXPECT_EQ(service.events()[0], a);
    EXPECT_EQ(service.events()[1], b);
}

TEST(AppConfig, ResolveMediaUrl) {
    const QString origin = QStringLiteral("https://") + settings::kServerHost;
    EXPECT_EQ(AppConfig::serverOrigin(), origin);
    // Text without a scheme is a path: it gets the origin in front, with a slash added if it has
    // none. That slash ends the host, so in "@evil.example/x.png" the "@" lands in the path and
    // cannot turn the server's name into a user name. Full addresses come back unchanged only for
    // https, this host in either letter case, and port 443 or none.
    struct Case {
        QString in;
        QString out;
    } cases[] = {
        {"", ""},
        {"/uploads/a.png", origin + "/uploads/a.png"},
        {"uploads/a.png", origin + "/uploads/a.png"},
        {"a b.png", origin + "/a b.png"},
        {"//evil.example/x.png", origin + "//evil.example/x.png"},  // a path on the server
        {"@evil.example/x.png", origin + "/@evil.example/x.png"},
        {origin + "/uploads/a.png", origin + "/uploads/a.png"},
        {origin + ":443/uploads/a.png", origin + ":443/uploads/a.png"},
        {"https://" + QString(settings::kServerHost).toUpper() + "/a.png",
         "https://" + QString(settings::kServerHost).toUpper() + "/a.png"},
        // Anything that would leave the server answers nothing.
        {"https://evil.example/a.png", ""},
        {origin + ".evil.example/a.png", ""},
        {"https://user@evil.example/a.png", ""},
        {origin + "@evil.example/a.png", ""},
        {origin + ":8443/a.png", ""},
        {QStringLiteral("http://") + settings::kServerHost + "/a.png", ""},
        {"HTTPS://evil.example/a.png", ""},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"data:image/png;base64,AAAA", ""},
    };
    for (const auto& c : cases) {
        // The rows have no names, so a failure prints the input.
        EXPECT_EQ(AppConfig::resolveMediaUrl(c.in), c.out) << c.in.toStdString();
    }
}

}  // namespace
}  // namespace brenvoly
