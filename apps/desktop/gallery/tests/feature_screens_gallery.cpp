// Gallery: the feature pages (real contacts, mood code, profile, support, calendar, personas, QR
// share) as the route table shows them, against an in-process test server with sample data:
// German texts with umlauts, emoji, long names, and empty and full states.
#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <list>

#include "desktop/ui/mood_code_screen.h"
#include "desktop/ui/real_contact_screen.h"
#include "desktop/ui/support_dialog.h"
#include "desktop/ui/support_thread_view.h"
#include "feature_world.h"
#include "support/gallery/gallery_registry.h"
#include "shared/util/json_util.h"
#include "support/gallery/hostile_texts.h"
#include "support/wait_until.h"

using brenvoly::gallery::GalleryEntry;
using namespace brenvoly;
using namespace brenvoly::testing;

namespace {

// Runs the event loop until `done` holds (at most 10 s).
void settle(const std::function<bool()>& done) {
    // The wait ends when `done` holds or after 10,000 ms, and nothing here tells the caller which
    // of the two it was. After a timeout the caller simply goes on, and the picture then shows
    // whatever state was reached.
    waitUntil(done, 10000);
    // One more pass after the wait: whatever made `done` true may have posted layout or paint
    // events that have not been handled yet.
    QCoreApplication::processEvents();
}

// Lets queued work (first-frame loads, layouts) run.
void pump() {
    // Repeated passes are needed because handling one event can post the next, as a loaded page
    // posts a layout. The 10 ms limit is an upper bound for one pass, so a busy queue gets about
    // 200 ms in all, while an empty one lets the loop finish much sooner.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The test data that the pages of this gallery load, kept per user name and filled in once by the
// constructor. Which user a gallery entry logs in as decides what it shows: "jürgen" has ordinary
// data, "böse" markup, "viele" the long lists, "emoji" and "zweisprachig" one ticket apiece. The
// user "neu" gets no contacts and no tickets here, which is what the empty states rely on, so
// don't add data under that name.
struct SampleServer {
    TestServer server;
    // Has to stay below `server`: members are constructed in the order of their declaration, and
    // `rest` takes the server in its initializer.
    TestRestApi rest{server};
    SampleServer() {
        server.listen();
        server.addAccount(QStringLiteral("zoë"), QStringLiteral("pw-zoe"));
        rest.setMoodCode(QStringLiteral("jürgen"), QStringLiteral("482913"), QStringLiteral("🦊"));
        // 771204 is the default code that `moodCode()` looks up, so the two must change together.
        // This account has no emoji (`std::nullopt`), whereas "jürgen" and "vielseitig" have one,
        // which covers the found card without an emoji.
        rest.setMoodCode(QStringLiteral("zoë"), QStringLiteral("771204"), std::nullopt);
        // A short profile with five interests, the counterpart to the 1,000 of "vielseitig" below.
        // It is what the plain look-up of zoë's code finds.
        rest.setProfileExtras(QStringLiteral("zoë"),
                              Json::object({{"trustLevel", 2}, {"trustLabel", "Vertraut"},
                                            {"interests", Json::array({"Klettern", "Fotografie", "Kaffee ☕", "Brettspiele",
                                                                       "Österreichische Küche"})}}));
        // "vielseitig" names 1,000 interests.
        server.addAccount(QStringLiteral("vielseitig"), QStringLiteral("pw-vielseitig"));
        // The two entries with 1,000 interests look up 100000 to reach this profile.
        rest.setMoodCode(QStringLiteral("vielseitig"), QStringLiteral("100000"), QStringLiteral("🦋"));
        Json many = Json::array();
        const char* samples[] = {"Klettern", "Fotografie", "Kaffee ☕", "Brettspiele", "Österreichische Küche"};
        // The first five interests keep their plain names; from index 5 on the index is appended,
        // so that no two of the 1,000 texts are equal. For i = 7 the sample is 7 % 5 = 2, which
        // gives "Kaffee ☕ 7".
        for (int i = 0; i < 1000; ++i) many.push_back(std::string(samples[i % 5]) + (i >= 5 ? " " + std::to_string(i) : ""));
        rest.setProfileExtras(QStringLiteral("vielseitig"), Json::object({{"trustLevel", 3}, {"trustLabel", "Verwurzelt"}, {"interests", many}}));
        // Three entries with different gaps: the first has a very long name, a place and a
        // duration, the other two have neither place nor duration. Between them they use the three
        // methods "qr", "shake" and "nfc", and their dates lie in two different years.
        const Json entries = Json::array(
            {Json::object({{"contact_username", "björn.überlänge_mit_einem_sehr_langen_benutzernamen"},
                           {"verified_at", "2025-03-05T14:07:00Z"},
                           {"verification_method", "qr"},
                           {"approximate_location", "Café Käthe, Görlitzer Straße 12, Berlin-Kreuzberg, Deutschland"},
                           {"duration_minutes", 45}}),
             Json::object({{"contact_username", "zoë"}, {"verified_at", "2025-12-24T18:30:00Z"}, {"verification_method", "shake"}}),
             Json::object({{"contact_username", "karl"}, {"verified_at", "2024-01-01T09:00:00Z"}, {"verification_method", "nfc"}})});
        for (const Json& e : entries) rest.addRealContactEntry(QStringLiteral("jürgen"), e);
        // The ids come in both JSON kinds, a number (17) and texts ("T-2", "T-3"), while the
        // gallery entries select by text, as in `select("17")`. The last ticket has no
        // "updated_at" and an empty message list, so the view also has to cope with a ticket that
        // lacks both.
        const QList<Json> tickets{
            Json::object({{"id", 17},
                          {"subject", "Nachrichten kommen verspätet an – Zustellung hängt seit Dienstag bei „wird gesendet“"},
                          {"status", "in_progress"},
                          {"updated_at", "2025-03-07T09:05:00Z"},
                          {"messages", Json::array({Json::object({{"sender", "user"},
                                                                  {"body", "Seit dem Update hängen meine Nachrichten bei „wird gesendet“. Grüße, Jürgen"},
                                                                  {"created_at", "2025-03-06T08:00:00Z"}}),
                                                    Json::object({{"sender", "admin"},
                                                                  {"body", "Danke für die Meldung! Wir prüfen das gerade. 🔧"},
                                                                  {"created_at", "2025-03-07T09:05:00Z"}})})}}),
            Json::object({{"id", "T-2"}, {"subject", "Konto löschen"}, {"status", "resolved"}, {"updated_at", "2025-01-02T10:00:00Z"},
                          {"messages", Json::array({Json::object({{"sender", "user"}, {"body", "Bitte löschen."}, {"created_at", "2025-01-01T10:00:00Z"}})})}}),
            Json::object({{"id", "T-3"}, {"subject", "Frage zur Verschlüsselung"}, {"status", "waiting"}, {"messages", Json::array()}})};
        rest.setTickets(QStringLiteral("jürgen"), tickets);

        // What the server can send to "böse": markup and an image tag in every text.
        const std::string markup = json::toStd(gallery::hostileMarkup());
        const std::string image = json::toStd(gallery::hostileImage());
        // Here the image tag is the user name itself: the account found under code 666666 is
        // called by it and has markup as its emoji. The account "böse" is someone else, the
        // logged-in user whose contact list and tickets hold such texts.
        rest.setMoodCode(gallery::hostileImage(), QStringLiteral("666666"), gallery::hostileMarkup());
        Json hostileInterests = Json::array();
        // Odd indexes get the markup alone, even ones the image tag followed by the markup, so 500
        // of each. There are no harmless interests among them: a label that interpreted its text
        // would show it wherever the list is cut.
        for (int i = 0; i < 1000; ++i) hostileInterests.push_back(i % 2 ? markup : image + markup);
        rest.setProfileExtras(gallery::hostileImage(), Json::object({{"interests", hostileInterests}}));
        // The name, the method and the place carry markup, while the time and the duration stay
        // well formed. The row is therefore laid out like a normal one, and what differs in the
        // picture comes from the texts.
        rest.addRealContactEntry(QStringLiteral("böse"), Json::object({{"contact_username", image + markup},
                                                                       {"verified_at", "2025-03-05T14:07:00Z"},
                                                                       {"verification_method", markup},
                                                                       {"approximate_location", image + markup},
                                                                       {"duration_minutes", 45}}));
        // Even the status is markup, a value that matches none of the states used by the other
        // tickets. The id 66 is the one the hostile thread entries select.
        rest.setTickets(QStringLiteral("böse"),
                        {Json::object({{"id", 66},
                                       {"subject", image + markup},
                                       {"status", markup},
                                       {"updated_at", "2025-03-07T09:05:00Z"},
                                       {"messages", Json::array({Json::object({{"sender", "admin"},
                                                                               {"body", image + markup},
                                                                               {"created_at", "2025-03-07T09:05:00Z"}})})}})});
        // "emoji": a ticket of 40 messages as long as the message box takes, each 1,250 emoji
        // with a skin tone, between them right-to-left overrides, stacked combining marks and one
        // word wider than the bubble.
        Json emojiMessages = Json::array();
        // One thumb with its skin tone takes four UTF-16 units, so 1,250 of them make 5,000. The
        // second text opens a right-to-left and a left-to-right override and closes both, then
        // puts 40 combining marks after a space and 60 more on one letter. The third is 800
        // letters without a place to break the line.
        const std::vector<std::string> bodies = {
            json::toStd(QStringLiteral("👍🏽").repeated(1250)),
            json::toStd(QStringLiteral("\u202EDanke für die Meldung\u202C, wir \u202Dprüfen\u202C das. ") + QString(40, QChar(0x0301)) +
                        QStringLiteral("a") + QString(60, QChar(0x0308))),
            json::toStd(QString(800, QLatin1Char('W'))),
        };
        // The sender changes with every message and the text every third, so each text appears on
        // both sides of the thread: the emoji text is message 0 from the user and message 3 from
        // the admin. Over 40 messages it occurs 14 times, the other two 13 times.
        for (int i = 0; i < 40; ++i) {
            emojiMessages.push_back(Json::object({{"sender", i % 2 ? "admin" : "user"}, {"body", bodies[size_t(i) % bodies.size()]},
                                                  {"created_at", "2025-03-07T09:05:00Z"}}));
        }
        rest.setTickets(QStringLiteral("emoji"), {Json::object({{"id", 88}, {"subject", "Emoji 👍🏽 " + image + markup}, {"status", "in_progress"},
                                                                 {"updated_at", "2025-03-07T09:05:00Z"}, {"messages", emojiMessages}})});
        addBidiThread();
        addLongLists();
    }

    // "zweisprachig": a ticket of Hebrew and Latin text mixed, long enough to be laid out in
    // pieces that begin inside direction spans: isolated names and times in Hebrew, a Hebrew name
    // isolated in German, Hebrew with numbers and brackets, and a right-to-left override.
    void addBidiThread() {
        // Most of the repeated texts open and close their direction isolates within one
        // repetition. The last one differs: its override opens once, spans 20 repetitions and
        // closes after them, so a piece cut from its middle contains no mark that says it runs
        // from right to left. Keep that text last, because `bidiThreadAtItsEnd()` scrolls to the
        // final message.
        const QStringList bodies{
            QStringLiteral("Grüße aus München! שלום עולם, מה שלומך? Wir treffen uns um 15 Uhr."),
            QStringLiteral("שלום \u2066Jürgen Müller\u2069, הפגישה ב-\u206615:30 Uhr\u2069 בקפה \u2066Café Käthe\u2069 ברחוב "
                           "\u2066Görlitzer Straße 12\u2069. ")
                .repeated(12),
            QStringLiteral("Die Nachricht von \u2067יוסי כהן\u2069 kam gestern an; bitte prüft die Zustellung. ").repeated(14),
            QStringLiteral("ההזמנה מספר 4711 (שולמה) נשלחה ב-12.03.2025, \u2068Paket DE-88 213\u2069 בדרך. ").repeated(12),
            // Drawn from right to left, it reads "die Richtung umkehrt, hier ist der Text".
            QStringLiteral("\u202E") + QStringLiteral(" txeT red tsi reih ,trhekmu gnuthciR eid").repeated(20) +
                QStringLiteral("\u202C – danach wieder von links nach rechts."),
        };
        Json messages = Json::array();
        for (qsizetype i = 0; i < bodies.size(); ++i) {
            // The index decides the side: messages 0, 2 and 4 come from the user, 1 and 3 from the
            // admin. The long override text is number 4 and so stands on the user's side.
            messages.push_back(Json::object({{"sender", i % 2 ? "admin" : "user"},
                                             {"body", json::toStd(bodies.at(i))},
                                             {"created_at", "2025-03-07T09:05:00Z"}}));
        }
        rest.setTickets(QStringLiteral("zweisprachig"),
                        {Json::object({{"id", 77},
                                       {"subject", json::toStd(QStringLiteral("Zweisprachig: שלום und Grüße"))},
                                       {"status", "in_progress"},
                                       {"updated_at", "2025-03-07T09:05:00Z"},
                                       {"messages", messages}})});
    }

    // "viele": 1,000 real contacts, 1,000 tickets, and a ticket of 1,000 messages of every length
    // (a line, paragraphs, one word wider than the bubble, as much as the message box takes).
    void addLongLists() {
        const QStringList places{QStringLiteral("Café Käthe, Görlitzer Straße 12, Berlin-Kreuzberg"), QStringLiteral("Köln"),
                                 QStringLiteral("Bahnhof Zoo")};
        // One loop covers the mixtures of optional fields, since the conditions below depend on
        // different divisors of the index. The method repeats every three rows, the place is set
        // on every second one and the duration on every fourth.
        for (int i = 0; i < kLongList; ++i) {
            Json entry = Json::object({{"contact_username", json::toStd(QStringLiteral("jörg.müller_%1").arg(i))},
                                       {"verified_at", "2025-03-05T14:07:00Z"},
                                       {"verification_method", i % 3 == 0 ? "qr" : i % 3 == 1 ? "shake" : "nfc"}});
            // Indexes here are even, yet all three places occur: 0 gives place 0, 2 gives place 2,
            // and 4 gives place 1. The odd rows have no place.
            if (i % 2 == 0) entry["approximate_location"] = json::toStd(places.at(i % places.size()));
            // Durations run from 5 (i = 0) to 93 (i = 88). A multiple of 4 is also even, so a row
            // with a duration has a place too, and half of the rows with a place have no duration.
            if (i % 4 == 0) entry["duration_minutes"] = 5 + i % 90;
            rest.addRealContactEntry(QStringLiteral("viele"), entry);
        }
        Json messages = Json::array();
        for (int i = 0; i < kLongList; ++i) {
            // The rules below are applied in order and a later one may replace what an earlier one
            // built. Message 16 meets both 16 % 5 == 1 and 16 % 7 == 2, and ends up as the 320
            // letters without the extra paragraphs.
            QString body = QStringLiteral("Nachricht %1: Grüße aus Köln, die Zustellung hängt weiterhin.").arg(i);
            if (i % 5 == 1) body += QStringLiteral("\nZweite Zeile mit Umlauten: äöü ÄÖÜ ß.\n\nNach einer Leerzeile.");
            if (i % 7 == 2) body = QString(320, QLatin1Char('x'));
            // 4,990 letters and the six characters of " Ende." make 4,996. It sits near the start
            // of the thread, so there is one very tall bubble among hundreds of short ones when
            // row heights are worked out.
            if (i == 3) body = QString(4990, QChar(0x00E4)) + QStringLiteral(" Ende.");
            messages.push_back(Json::object({{"sender", i % 2 ? "admin" : "user"},
                                             {"body", json::toStd(body)},
                                             {"created_at", "2025-03-07T09:05:00Z"}}));
        }
        // This ticket is the first of the 1,000, and the one that holds the 1,000 messages. The
        // loop below therefore starts at 1 and adds 999 more, which have empty threads.
        QList<Json> tickets{Json::object({{"id", "lang"},
                                          {"subject", "Tausend Nachrichten – die längste Unterhaltung"},
                                          {"status", "in_progress"},
                                          {"updated_at", "2025-03-07T09:05:00Z"},
                                          {"messages", messages}})};
        const char* statuses[] = {"open", "in_progress", "resolved", "waiting"};
        for (int i = 1; i < kLongList; ++i) {
            tickets.append(Json::object({{"id", i},
                                         {"subject", json::toStd(QStringLiteral("Anfrage %1: Übersetzung im Menü „Einstellungen“ fehlt").arg(i))},
                                         {"status", statuses[i % 4]},
                                         {"updated_at", "2025-03-07T09:05:00Z"},
                                         {"messages", Json::array()}}));
        }
        rest.setTickets(QStringLiteral("viele"), tickets);
    }
    // Shared by the contacts, the messages and the tickets, so the three lists grow or shrink
    // together. The gallery entries have 1000 in their names, which this number has to match.
    static constexpr int kLongList = 1000;
};

// The server starts when the first builder asks for it, and the builders of this file share it
// from then on. Anything changed on it while one picture is made, such as a fixed answer, stays in
// force for the next one unless it is undone.
SampleServer& samples() {
    static SampleServer* s = new SampleServer;  // lives until the process ends
    return *s;
}

// Makes a new client world for each call, logged in as `user`, so two pictures share the server's
// data but not their page state. Callers hand back the world's window and must not delete the
// world themselves.
FeatureWorld* worldIn(QWidget* parent, const QString& user = QStringLiteral("jürgen")) {
    // The gallery frame owns the world's window; the world goes with it (its pages are gone by
    // the time the window announces its end).
    auto* world = new FeatureWorld(samples().server, samples().rest, user, parent);
    QObject::connect(&world->window(), &QObject::destroyed, [world] { delete world; });
    return world;
}

QWidget* pageAt(QWidget* parent, const QString& path, const QString& user = QStringLiteral("jürgen"), bool loggedOut = false) {
    FeatureWorld* world = worldIn(parent, user);
    // The user is taken away before the page is opened, so the page is built for nobody from the
    // start instead of changing while it is shown.
    if (loggedOut) world->services().setCurrentUser(std::nullopt);
    world->go(path);
    pump();
    return &world->window();
}

// Opens the page, lets its first load finish and then picks the tab. The entries below use 0 for
// the code, 1 for shaking and 2 for the list of contacts.
QWidget* realContactTab(QWidget* parent, int index, const QString& user) {
    FeatureWorld* world = worldIn(parent, user);
    auto* screen = qobject_cast<RealContactScreen*>(world->go(QStringLiteral("/real-contact")));
    settle([world] { return !world->realContacts.isLoading(); });
    screen->tabs()->setCurrentIndex(index);
    // The code tab works on its QR picture separately from the contact list, so `isLoading()`
    // alone would not show that it is done. A picture taken earlier could catch the tab while it
    // is still busy.
    if (auto* qr = screen->tab<QrCodeTab>()) settle([qr] { return !qr->busy(); });
    // The list is checked again because changing the tab or working on the code may have started
    // another load since the first wait.
    settle([world] { return !world->realContacts.isLoading(); });
    return &world->window();
}

// The code tab with a pairing code of `length` characters from the server.
QWidget* longPairingCode(QWidget* parent, int length) {
    // The fixed answer has to be in place before the page opens, because the page asks for its
    // pairing code by itself. The code is a row of "W", a wide letter without a break, 40 or
    // 1,048,576 of them in the entries below.
    samples().rest.setAnswer(QStringLiteral("POST"), QStringLiteral("/api/real-contact/pairing-code"), 200,
                             QByteArray::fromStdString(Json::object({{"code", std::string(length, 'W')}}).dump()));
    QWidget* window = realContactTab(parent, 0, QStringLiteral("böse"));
    // Cleared only after `realContactTab()` has waited for the QR code, so the request has been
    // answered by then. Left in place, the long code would also turn up in pictures taken later
    // from the same server.
    samples().rest.clearAnswers();
    return window;
}

QWidget* moodCode(QWidget* parent, const QString& code = QStringLiteral("771204"), bool toResult = false) {
    FeatureWorld* world = worldIn(parent);
    auto* screen = qobject_cast<MoodCodeScreen*>(world->go(QStringLiteral("/mood-code")));
    // The user's own code and trust level must both have arrived before the search starts; a
    // negative trust level counts as not loaded here. Otherwise the upper part of the page could
    // still change after the result is in.
    settle([world] { return world->profiles.moodCode().has_value() && world->profiles.trustLevel() >= 0; });
    screen->searchField()->setText(code);
    screen->searchButton()->click();
    // Until the look-up has answered, found or not (a code of nobody shows its notice at once).
    settle([screen] { return screen->foundProfile().has_value() || !screen->searching(); });
    if (toResult) {
        // Scrolled down to the found user's card.
        pump();
        // The scroll bar's maximum depends on the laid-out height of the card, so the events are
        // run first to let the result take its full size. With the old maximum the page would stop
        // short of the card's end.
        if (auto* scroll = screen->findChild<QScrollArea*>()) scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        pump();
    }
    return &world->window();
}

// Opens the support dialog over the calendar page and then runs `then` on it, if there is one;
// `{}` leaves the dialog as it opens.
QWidget* support(QWidget* parent, const QString& user, std::function<void(SupportDialog*)> then) {
    FeatureWorld* world = worldIn(parent, user);
    world->go(QStringLiteral("/calendar"));
    SupportDialog* dialog = SupportDialog::open(&world->window(), world->supportEndpoint());
    // The tickets must be there before `then` runs, because its usual step is to select one of
    // them by id.
    settle([dialog] { return !dialog->loading(); });
    if (then) then(dialog);
    pump();
    return &world->window();
}

// The thread of mixed Hebrew and Latin text scrolled down into its last message, far past the
// message's first piece (without the keyboard, so that the focus stays where the dialog puts it).
QWidget* bidiThreadAtItsEnd(QWidget* parent) {
    return support(parent, QStringLiteral("zweisprachig"), [](SupportDialog* d) {
        d->select(QStringLiteral("77"));
        // The choice of the ticket needs a few rounds of the event loop to reach the message list;
        // after that the row count below is meaningful.
        pump();
        SupportThreadView* list = d->messageList();
        // An empty model would make the row number below -1, which names no row, so the dialog is
        // left as it is.
        if (!list || !list->model() || list->model()->rowCount() == 0) return;
        // Each call measures a slice more of the long last message.
        const QModelIndex last = list->model()->index(list->model()->rowCount() - 1, 0);
        // One jump is not enough: as more of the message is measured the list grows and its bottom
        // moves away, so the same target is asked for again after each round of events. Twenty
        // rounds cover the long last text without waiting on a signal.
        for (int i = 0; i < 20; ++i) {
            list->scrollTo(last, QAbstractItemView::PositionAtBottom);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    });
}

// Each entry pairs a picture name with a function that builds the widget and the size of its
// frame. Making this list builds no widgets; the sample server too is first touched when one of
// the functions runs. Names must stay unique, and the same builder often appears twice, for the
// normal and the narrow frame.
QList<GalleryEntry> entries() {
    const QSize window(1200, 800);
    const QSize narrow(800, 600);  // the App's smallest window
    return {
        {QStringLiteral("feature_real_contact_code"), [](QWidget* p) { return realContactTab(p, 0, QStringLiteral("jürgen")); }, window},
        {QStringLiteral("feature_real_contact_shake"), [](QWidget* p) { return realContactTab(p, 1, QStringLiteral("jürgen")); }, window},
        {QStringLiteral("feature_real_contact_list"), [](QWidget* p) { return realContactTab(p, 2, QStringLiteral("jürgen")); }, window},
        {QStringLiteral("feature_real_contact_list_empty"), [](QWidget* p) { return realContactTab(p, 2, QStringLiteral("neu")); }, window},
        {QStringLiteral("feature_mood_code"), [](QWidget* p) { return moodCode(p); }, window},
        {QStringLiteral("hostile_mood_code"), [](QWidget* p) { return moodCode(p, QStringLiteral("666666")); }, window},
        {QStringLiteral("feature_mood_code_1000_interests"), [](QWidget* p) { return moodCode(p, QStringLiteral("100000"), true); },
         QSize(1200, 1000)},
        {QStringLiteral("feature_mood_code_1000_interests_narrow"),
         [](QWidget* p) { return moodCode(p, QStringLiteral("100000"), true); }, narrow},
        {QStringLiteral("feature_mood_code_emoji_dialog"),
         [](QWidget* p) {
             // The look-up runs first, so the emoji dialog lies over a page that already shows a
             // found user.
             QWidget* window = moodCode(p);
             if (auto* screen = window->findChild<MoodCodeScreen*>()) screen->_showEmojiPicker();
             pump();
             return window;
         },
         narrow},
        {QStringLiteral("hostile_real_contact_list"), [](QWidget* p) { return realContactTab(p, 2, QStringLiteral("böse")); },
         window},
        {QStringLiteral("feature_real_contact_code_40"), [](QWidget* p) { return longPairingCode(p, 40); }, window},
        // Narrow in width only: at the smallest window's height the code block has no room below the QR code.
        {QStringLiteral("feature_real_contact_code_1mib_narrow"), [](QWidget* p) { return longPairingCode(p, 1024 * 1024); },
         QSize(800, 800)},
        {QStringLiteral("hostile_real_contact_list_narrow"),
         [](QWidget* p) { return realContactTab(p, 2, QStringLiteral("böse")); }, narrow},
        {QStringLiteral("hostile_support_thread"),
         [](QWidget* p) { return support(p, QStringLiteral("böse"), [](SupportDialog* d) { d->select(QStringLiteral("66")); }); },
         window},
        {QStringLiteral("hostile_support_thread_narrow"),
         [](QWidget* p) { return support(p, QStringLiteral("böse"), [](SupportDialog* d) { d->select(QStringLiteral("66")); }); },
         narrow},
        {QStringLiteral("hostile_support_emoji_thread"),
         [](QWidget* p) { return support(p, QStringLiteral("emoji"), [](SupportDialog* d) { d->select(QStringLiteral("88")); }); },
         window},
        {QStringLiteral("hostile_support_emoji_thread_narrow"),
         [](QWidget* p) { return support(p, QStringLiteral("emoji"), [](SupportDialog* d) { d->select(QStringLiteral("88")); }); },
         narrow},
        {QStringLiteral("hostile_support_bidi_thread"),
         [](QWidget* p) { return support(p, QStringLiteral("zweisprachig"), [](SupportDialog* d) { d->select(QStringLiteral("77")); }); },
         window},
        // Scrolled down, where the lines shown come from pieces that begin inside a direction span.
        {QStringLiteral("hostile_support_bidi_thread_end"), [](QWidget* p) { return bidiThreadAtItsEnd(p); }, window},
        {QStringLiteral("hostile_support_bidi_thread_end_narrow"), [](QWidget* p) { return bidiThreadAtItsEnd(p); }, narrow},
        {QStringLiteral("feature_profile"), [](QWidget* p) { return pageAt(p, QStringLiteral("/profile")); }, window},
        {QStringLiteral("feature_support_list"), [](QWidget* p) { return support(p, QStringLiteral("jürgen"), {}); }, window},
        {QStringLiteral("feature_support_thread"),
         [](QWidget* p) { return support(p, QStringLiteral("jürgen"), [](SupportDialog* d) { d->select(QStringLiteral("17")); }); }, window},
        {QStringLiteral("feature_support_form"),
         [](QWidget* p) {
             // The user "neu" has no tickets, so the form is opened by selecting the dialog's own
             // value for a new request instead of a ticket id. Only the subject is filled in,
             // which leaves the rest of the form in its initial state.
             return support(p, QStringLiteral("neu"), [](SupportDialog* d) {
                 d->select(SupportDialog::newSelection());
                 d->subjectInput()->setText(QStringLiteral("Übersetzungsfehler im Menü „Einstellungen“"));
             });
         }, window},
        {QStringLiteral("feature_support_empty"), [](QWidget* p) { return support(p, QStringLiteral("neu"), {}); }, window},
        // Each list with 1,000 entries.
        {QStringLiteral("feature_real_contact_list_1000"), [](QWidget* p) { return realContactTab(p, 2, QStringLiteral("viele")); }, window},
        {QStringLiteral("feature_real_contact_list_1000_narrow"), [](QWidget* p) { return realContactTab(p, 2, QStringLiteral("viele")); },
         narrow},
        {QStringLiteral("feature_support_list_1000"), [](QWidget* p) { return support(p, QStringLiteral("viele"), {}); }, window},
        {QStringLiteral("feature_support_thread_1000"),
         [](QWidget* p) { return support(p, QStringLiteral("viele"), [](SupportDialog* d) { d->select(QStringLiteral("lang")); }); },
         narrow},
        {QStringLiteral("feature_calendar"), [](QWidget* p) { return pageAt(p, QStringLiteral("/calendar")); }, window},
        {QStringLiteral("feature_add_event"), [](QWidget* p) { return pageAt(p, QStringLiteral("/add-event")); }, window},
        {QStringLiteral("feature_create_persona"), [](QWidget* p) { return pageAt(p, QStringLiteral("/create-persona")); }, window},
        {QStringLiteral("feature_manage_personas"), [](QWidget* p) { return pageAt(p, QStringLiteral("/manage-personas")); }, window},
        {QStringLiteral("feature_qr_share"), [](QWidget* p) { return pageAt(p, QStringLiteral("/qr-share")); }, window},
        {QStringLiteral("feature_qr_share_long"),
         [](QWidget* p) { return pageAt(p, QStringLiteral("/qr-share"), QStringLiteral("ännchen.überlänge_von_tharau")); }, window},
        {QStringLiteral("feature_qr_share_nobody"),
         [](QWidget* p) { return pageAt(p, QStringLiteral("/qr-share"), QStringLiteral("jürgen"), true); }, window},
    };
}

}  // namespace

// Stands outside the unnamed namespace, whose names are still visible to the end of the file. The
// namespace itself is needed because the gallery of the App's screens defines a function `entries`
// of the same type, and the two would clash when linked into one program.
BRENVOLY_GALLERY_AREA("features", entries);
