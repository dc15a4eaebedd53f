// Gallery: the App's screens (account screens, main screen, contacts, new chat) as the route table
// shows them, in an App started offline with platform fakes; and the call widgets (call screen
// states with the safety words, the incoming-call overlay) over such an App's call service, whose
// WebRTC stack is the recording fake.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <map>

#include "desktop/ui/app_router.h"
#include "desktop/providers/chat_provider.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "brenvoly_ui/theme/app_theme.h"
#include "desktop/ui/login_screen.h"
#include "desktop/ui/main_screen.h"
#include "desktop/ui/conversation_list.h"
#include "desktop/ui/register_screen.h"
#include "desktop/ui/message_actions_sheet.h"
#include "desktop/ui/peer_dialogs.h"
#include "shared/util/async.h"
#include "shared/models/jid.h"
#include "shared/util/json_util.h"
#include "desktop/app/app_view.h"
#include "desktop/app/messenger_desktop_app.h"
#include "desktop/platform/desktop_notifier.h"
#include "desktop/platform/display_metrics.h"
#include "desktop/platform/fixed_app_directories.h"
#include "desktop/platform/memory_keychain.h"
#include "desktop/platform/memory_preferences_store.h"
#include "desktop/platform/tray_icon.h"
#include "desktop/platform/window_control.h"
#include "desktop/services/webrtc_service.h"
#include "desktop/tests/fake_webrtc_platform.h"
#include "desktop/tests/headless_app_platform.h"
#include "desktop/ui/call_screen.h"
#include "desktop/ui/incoming_call_overlay.h"
#include "brenvoly_ui/chat/chat_composer.h"
#include "support/full_disk.h"
#include "support/gallery/gallery_registry.h"
#include "support/gallery/hostile_texts.h"
#include "support/hostile_texts.h"
#include "support/wait_until.h"
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include "desktop/services/profile_service.h"
#include "desktop/services/session_service.h"
#include "desktop/ui/parental_controls_screen.h"
#include "desktop/ui/settings_kit.h"
#include "desktop/ui/settings_screen.h"
#include "desktop/ui/inquiry_list.h"
#include "desktop/services/verification_service.h"
#include "shared/util/async.h"
#include "support/test_rest_api.h"
#include "support/test_server.h"

using brenvoly::gallery::GalleryEntry;
using namespace brenvoly;

namespace {

// The gallery frame is the window: the App's window calls change nothing on it.
class FrameWindow : public WindowControl {
public:
    // The methods that return a task finish at once, without waiting for a window system. The
    // App's start-up can therefore await its window calls in their normal order and still get
    // through them when no real window belongs to it.
    QCoro::Task<void> ensureInitialized() override { co_return; }
    QCoro::Task<void> waitUntilReadyToShow() override { co_return; }
    QCoro::Task<void> setTitleBarStyle(TitleBarStyle, bool) override { co_return; }
    QCoro::Task<bool> isFullScreen() override { co_return false; }
    QCoro::Task<void> setFullScreen(bool) override { co_return; }
    QCoro::Task<bool> isMaximized() override { co_return false; }
    QCoro::Task<void> unmaximize() override { co_return; }
    QCoro::Task<bool> isMinimized() override { co_return false; }
    QCoro::Task<void> restore() override { co_return; }
    QCoro::Task<void> setSize(double, double, double) override { co_return; }
    // The same size that `appAt()` gives the view. It is a fixed answer and does not follow the
    // view when a builder later resizes it to 800 x 600.
    QCoro::Task<QRectF> bounds() override { co_return QRectF(0, 0, 1200, 800); }
    QCoro::Task<void> setPosition(double, double, double) override { co_return; }
    QCoro::Task<void> setMinimumSize(double, double) override { co_return; }
    QCoro::Task<void> setBackgroundColor(int, int, int, int) override { co_return; }
    QCoro::Task<void> setSkipTaskbar(bool) override { co_return; }
    QCoro::Task<void> setTitle(QString) override { co_return; }
    QCoro::Task<void> show() override { co_return; }
    QCoro::Task<void> hide() override { co_return; }
    QCoro::Task<void> focus() override { co_return; }
    QCoro::Task<bool> isVisible() override { co_return true; }
    // A fixed ratio keeps code that asks for it independent of the screen the gallery happens to
    // run on.
    double devicePixelRatio() const override { return 1.0; }
};

// An offline App inside `parent`, shown at `location` (logged in for the shell's screens); with
// `webrtc`, its call service runs on that stack.
AppView* appAt(QWidget* parent, const QString& location, bool loggedIn,
               std::shared_ptr<WebRtcPlatform> webrtc = nullptr) {
    // One temporary folder serves the whole process and is removed when it ends. Every App gets a
    // subfolder of its own from the counter, "app1", "app2" and so on, so nothing one picture
    // stored shows up in the next.
    static QTemporaryDir dir;
    static int n = 0;
    AppOptions options;
    // The loopback address with port 1 is what makes the App offline: no test server is started
    // for it, so connection attempts fail on this machine and don't reach a network.
    options.server.host = QStringLiteral("127.0.0.1");
    options.server.port = 1;
    auto* view = new AppView(options, parent);
    view->resize(1200, 800);
    const QString root = dir.path() + QStringLiteral("/app%1").arg(++n);
    // The fakes are handed over before the wait below runs the event loop, so they are in place
    // while the App starts up. The frame window and the optional call stack are added after the
    // general set of fakes.
    testing::provideHeadlessPlatform(*view, root);
    view->registrarFor(QStringLiteral("window_manager")).provide<WindowControl>(std::make_shared<FrameWindow>());
    if (webrtc) view->registrarFor(QStringLiteral("webrtc")).provide<WebRtcPlatform>(webrtc);
    // The runtime, its root and the root's readiness come about one after the other, so they are
    // tested in that order; asking a root that does not exist yet would crash.
    testing::waitUntil([view] { return view->runtime() && view->runtime()->root && view->runtime()->root->ready(); });
    // Checked again because the wait can also end by its time limit. In that case the view is
    // returned without having been sent to `location`.
    if (AppRouter* router = view->runtime() && view->runtime()->root ? view->runtime()->root->router() : nullptr) {
        // The login state is set before the navigation, so the router already knows it when it
        // decides what to show for `location`.
        router->setAuthenticated(loggedIn);
        router->go(location);
    }
    QCoreApplication::processEvents();
    return view;
}

// Turns a task with any result into one without, dropping the value, so that it can be started
// detached. The task is taken by value and so lives in this coroutine's own frame until it is
// finished, although the caller's temporary is long gone.
template <class T>
QCoro::Task<void> awaited(QCoro::Task<T> task) {
    co_await std::move(task);
}

// Takes a plain `QWidget` because several builders keep their view as one. It answers null when
// the widget is no `AppView` or the App has not come up, and callers then leave out the steps that
// need a router.
AppRouter* routerIn(QWidget* view) {
    auto* v = qobject_cast<AppView*>(view);
    return v && v->runtime() && v->runtime()->root ? v->runtime()->root->router() : nullptr;
}

// The settings tab with a filled profile (long texts, umlauts, emoji), scrolled to `fraction`.
QWidget* filledSettings(QWidget* parent, double fraction) {
    QWidget* view = appAt(parent, QStringLiteral("/settings"), true);
    if (AppRouter* router = routerIn(view)) {
        // The page is already open when the values are set, so it shows them by reacting to the
        // service's changes. This is the opposite order to `sessionScreen()`, which sets its
        // values first and then opens the page.
        ProfileService& profile = router->services().get<ProfileService>();
        startDetached(awaited(profile.setInterests({QStringLiteral("Fußball ⚽"), QStringLiteral("Käsespätzle"), QStringLiteral("Rätsel"),
                                            QStringLiteral("Überraschungsparty-Organisation für sehr große Familien"),
                                            QStringLiteral("🎸"), QStringLiteral("Bücher")})),
                      QStringLiteral("gallery"));
        startDetached(awaited(profile.setMoodSong(QStringLiteral("x"), QStringLiteral("Die Ärzte – Schrei nach Liebe 🎸"))),
                      QStringLiteral("gallery"));
        startDetached(awaited(profile.setAvailabilityRhythm(QStringLiteral("custom"), QStringLiteral("Nur nach 18 Uhr, außer mittwochs"))),
                      QStringLiteral("gallery"));
    }
    // The setters above were started detached, and nothing awaits them. A few rounds of events let
    // them continue and let the page take in what they changed before it is measured.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    if (auto* screen = view->findChild<SettingsScreen*>()) {
        QScrollBar* bar = screen->scrollArea()->verticalScrollBar();
        // The content is brought to its full height first, because the scroll bar's maximum
        // follows from it. Scrolling before that would apply the fraction to a maximum from before
        // the texts were filled in.
        screen->scrollArea()->widget()->adjustSize();
        QCoreApplication::processEvents();
        // 0.0 is the top and 1.0 the end. With a maximum of 2,000, for example, 0.45 scrolls to
        // 900; the cast drops any part of a pixel.
        bar->setValue(static_cast<int>(bar->maximum() * fraction));
        QCoreApplication::processEvents();
    }
    return view;
}

// Like the wait it wraps, it returns after the time limit even if `done` does not hold, and does
// not say so. The steps after it must therefore not take the condition for granted.
void pumpUntil(const std::function<bool()>& done, int ms = 5000) {
    testing::waitUntil(done, ms);
}

// Builds the event by which a call is announced to the call service. The `callId` has to be the
// one later used to accept the call, and a null `reason` leaves the field out altogether instead
// of sending an empty text.
Json invite(const char* callId, bool video, const char* reason = nullptr,
            const QString& from = QStringLiteral("Bärbel Größenwahn-Überall@brenvoly.de")) {
    // A braced list of pairs that start with a text becomes a JSON object here, with the first
    // part of each pair as the key.
    Json e{{"type", "call_invite"}, {"callId", callId}, {"from", json::toStd(from)}, {"isVideo", video}};
    if (reason) e["reason"] = reason;
    return e;
}

// The image tag takes the place of the user name, but the part after the "@" is an ordinary
// domain, so the whole still has the form of a normal address.
QString hostilePeer() {
    return gallery::hostileImage() + QStringLiteral("@brenvoly.de");
}

// The states build on one another: `connecting`, `connected` and `ended` start from the same
// invite as `incoming` and then accept it, and `ended` goes through everything `connected` does.
// `failed` stands apart, since it places a call itself and gets no invite.
enum class CallShot { incoming, connecting, connected, ended, failed };

// The call screen over a shell in the state `shot`.
QWidget* callScreenAt(QWidget* parent, CallShot shot,
                      const QString& peer = QStringLiteral("Bärbel Größenwahn-Überall@brenvoly.de")) {
    // Held here as well as by the App, because the `connecting` state needs to reach the
    // connection the call service makes on this fake.
    auto platform = std::make_shared<testing::FakeWebRtcPlatform>();
    AppView* view = appAt(parent, QStringLiteral("/"), true, platform);
    WebRtcService* calls = view->runtime() && view->runtime()->root ? view->runtime()->root->webRtcService() : nullptr;
    // Without a call service there is nothing to show; the bare shell is returned, so that the
    // gallery still gets a widget.
    if (!calls) return view;
    // The call id "c1" is used again in the invite, in accepting and in the offer below. The
    // screen and the call service recognise the same call by it.
    CallScreenArgs args{peer, shot != CallShot::failed, shot == CallShot::incoming, QStringLiteral("c1")};
    if (shot == CallShot::failed) {
        // The gallery's App has no server: the placed call cannot start and says so.
        args.callId.reset();
        // Started detached: the attempt ends by itself while the screen is already up, and the
        // later waits give it time.
        startDetached(calls->callPeer(peer, false), QStringLiteral("placing the gallery call"));
    } else {
        // The invite comes before any accepting, because `acceptCall("c1")` refers to the call it
        // announces. The incoming picture is the only one whose invite asks for video; the other
        // states use a voice call.
        calls->handleCallEvent(invite("c1", shot == CallShot::incoming, nullptr, peer));
    }
    if (shot == CallShot::connecting) {
        // A call whose connection is being (re-)established shows the state `connecting`.
        startDetached(calls->acceptCall(QStringLiteral("c1")), QStringLiteral("accepting the gallery call"));
        // The connection must first stand before it can be lost again; `lastConnection()` is asked
        // for after this wait, when accepting has had time to create one.
        pumpUntil([calls] { return calls->callState() == CallState::connected; });
        if (auto* pc = platform->lastConnection()) pc->setIce(IceConnectionState::disconnected);
    }
    if (shot == CallShot::connected || shot == CallShot::ended) {
        // `connected` and `ended` share this part: the call is accepted here and brought to its
        // safety words, and the second of them hangs up further down.
        startDetached(calls->acceptCall(QStringLiteral("c1")), QStringLiteral("accepting the gallery call"));
        pumpUntil([calls] { return calls->callState() == CallState::connected; });
        // The far end of the call, needed for the text of its session description. It is static,
        // so the pictures made in one run use the same caller, and it outlives the call service
        // that has been given its offer.
        static testing::FakePeerConnection caller;
        // The caller's offer follows the accepted invite, with the same peer and id. The two
        // states that get it are the two that wait below until four words are shown.
        calls->handleCallEvent(Json{{"type", "call_offer"}, {"from", json::toStd(peer)}, {"callId", "c1"},
                                    {"sdp", Json{{"sdp", json::toStd(caller.sdp())}, {"type", "offer"}}}});
    }
    // Pushed as the App pushes "/call": the page replaces the main page in the window.
    auto* screen = new CallScreen(*calls, args);
    if (AppRouter* router = routerIn(view)) {
        // The router takes the screen as a page of its own. Without a router the other branch lays
        // it over the view by hand, which needs a parent, a size and an explicit `show()`.
        router->pushPage(screen, QStringLiteral("/call"));
    } else {
        screen->setParent(view);
        screen->setGeometry(view->rect());
        screen->show();
    }
    // The screen gets itself ready after it was made, so the state-specific steps below start only
    // once it reports that.
    pumpUntil([screen] { return screen->isReady(); });
    if (shot == CallShot::incoming) {
        // The picture is of the screen's own incoming panel: the App's ringing card, which the
        // invite raised above every page, is put aside.
        if (auto* card = view->findChild<IncomingCallOverlay*>()) card->hide();
    }
    if (shot == CallShot::connected || shot == CallShot::ended) {
        // The safety words are four, and they are worked out after the offer has been handled. A
        // picture taken before that would show the call without them.
        pumpUntil([screen] { return screen->shownWords().size() == 4; });
    }
    if (shot == CallShot::ended) {
        // Hanging up comes after the wait for the words, so the ended call is one that had been
        // fully set up.
        calls->endCall();
        // The end of a call is faded in. Waiting for the value 1.0 takes the picture at the end of
        // that animation, not at some point within it that would differ from run to run.
        pumpUntil([screen] { return screen->endedFade() >= 1.0; });
    }
    return view;
}

// A settings dialog opened over the settings tab; `fill` prepares it.
template <class Open>
QWidget* settingsDialog(QWidget* parent, Open open, std::function<void(QWidget*)> fill = {}) {
    // `open` gets the settings screen and answers the task of the dialog it wants. That task is
    // started detached and not awaited, as a dialog's task may stay open for as long as the dialog
    // does and the picture is needed in the meantime.
    QWidget* view = appAt(parent, QStringLiteral("/settings"), true);
    if (auto* screen = view->findChild<SettingsScreen*>()) startDetached(open(screen), QStringLiteral("gallery"));
    // These rounds let the dialog be built, so that `fill` finds its fields by name. The same
    // number after `fill` lets the dialog react to what was typed and clicked.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    if (fill) fill(view);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    return view;
}

// Starts on the settings tab, changes the session values there and opens the wanted page
// afterwards. The page is thus built with the changed values already in the service and does not
// have to notice a change.
QWidget* sessionScreen(QWidget* parent, const QString& location, std::function<void(SessionService&)> set) {
    QWidget* view = appAt(parent, QStringLiteral("/settings"), true);
    if (AppRouter* router = routerIn(view)) {
        set(router->services().get<SessionService>());
        router->go(location);
    }
    QCoreApplication::processEvents();
    return view;
}

// The main screen with the chat panel of a conversation whose messages arrive as frames (every
// kind: texts with umlauts and emoji, a reply, vapor, picture, video, file, voice, a reaction).
QWidget* chatPanelAt(QWidget* parent, const QString& peerName, bool withMessages, bool selecting) {
    QWidget* view = appAt(parent, QStringLiteral("/"), true);
    auto* app = static_cast<AppView*>(view);
    // The cast above is allowed because `appAt()` returns an `AppView`; what can be missing is its
    // runtime. The view is then shown without a conversation.
    if (!(app->runtime() && app->runtime()->root)) return view;
    ChatProvider& chat = app->runtime()->root->services().get<ChatProvider>();
    // Has to come before the first frame: the provider tells the user's own messages from the
    // peer's by comparing the sender with the current user.
    chat.setCurrentUser(QStringLiteral("anna"));
    const QString peer = normalizeJid(peerName);
    const QString me = normalizeJid(QStringLiteral("anna"));
    // Frames are five minutes apart from three hours ago on, so the ten of them end 50 minutes
    // later and none lies in the future. As the start is taken from the clock, the times in the
    // picture change from run to run.
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-3 * 3600);
    int n = 0;
    // The counter gives each message both its id ("g1", "g2" ...) and its time, so the order of
    // the calls below matters. The reply names g2, the reaction g3, and the selection g8 and g10;
    // a message inserted in between would shift what these point to.
    auto frame = [&](const QString& from, const QString& body) {
        ++n;
        Json payload{{"from", json::toStd(from)},
                     {"to", json::toStd(from == me ? peer : me)},
                     {"body", json::toStd(body)},
                     {"id", "g" + std::to_string(n)},
                     {"timestamp", json::toStd(json::isoUtc(start.addSecs(n * 300)))}};
        chat.handleIncomingMessage(Json{{"type", "message"}, {"payload", payload}});
    };
    // A file message is an ordinary text whose content is JSON. This builds that text, with a
    // duration only if `seconds` is given, as for the voice message of 14 seconds.
    auto file = [](const char* type, const char* name, int size, std::optional<int> seconds = std::nullopt) {
        Json body{{"fileUrl", "https://127.0.0.1:1/files/g/" + std::string(name)},
                  {"fileName", name}, {"fileSize", size}, {"fileType", type}, {"type", ""}};
        const std::string t(type);
        // The kind follows from the start of the MIME type: "image/png" becomes "image",
        // "audio/wav" becomes "audio", and "application/pdf", which matches none of the three,
        // becomes "file". It replaces the empty text set above.
        body["type"] = t.rfind("image/", 0) == 0 ? "image" : t.rfind("video/", 0) == 0 ? "video"
                       : t.rfind("audio/", 0) == 0 ? "audio" : "file";
        if (seconds) body["duration"] = *seconds;
        return json::fromStd(body.dump());
    };
    if (withMessages) {
        // The user's own messages go through the same entry point as received ones. This fills the
        // history without a server and without the sending path, which could not succeed offline.
        frame(peer, QStringLiteral("Grüß dich! Hast du die Fotos vom Wochenende an der Ostsee? 🌊"));
        frame(me, QStringLiteral("Ja, kommen gleich. Übrigens: Öffnungszeiten ändern sich ab März – schau hier: https://example.org/zeiten"));
        frame(me, file("image/png", "ostsee.png", 284000));
        frame(peer, Message::encodeReplyBody(QStringLiteral("Wunderschön! 😍 Wann fahren wir wieder hin?"),
                                             QStringLiteral("Ja, kommen gleich."), QStringLiteral("g2"), QStringLiteral("anna")));
        frame(peer, file("video/mp4", "möwen.mp4", 8200000));
        frame(me, file("application/pdf", "Reiseplan_Sommer_2025_endgültig.pdf", 1234567));
        frame(peer, file("audio/wav", "sprachnachricht.wav", 96000, 14));
        frame(me, Message::encodeVaporBody(QStringLiteral("Der Code fürs Tor ist 4711 🤫"), 300));
        frame(peer, Message::encodeReactionBody(QStringLiteral("🔥"), QStringLiteral("g3")));
        frame(peer, QStringLiteral("Ein sehr langer Absatz, damit man sieht, wie der Text umbricht: Äpfel, Birnen, Zwetschgen, "
                                   "Kürbisse und noch viel mehr Obst und Gemüse vom Wochenmarkt am Samstagvormittag."));
    }
    QCoreApplication::processEvents();
    if (auto* main = view->findChild<MainScreen*>()) {
        // The conversation is selected after its messages have arrived, so the panel opens with
        // the whole history already in the provider.
        main->_selectChat(peer);
        QCoreApplication::processEvents();
        if (selecting && withMessages) {
            // g8 is the vapor message and g10 the long paragraph. Without messages these ids do
            // not exist, which is why the condition asks for both flags.
            main->chatPanel()->_toggleSelect(QStringLiteral("g8"));
            main->chatPanel()->_toggleSelect(QStringLiteral("g10"));
        }
        QCoreApplication::processEvents();
    }
    return view;
}

// Starts one of the panel's dialogs over `window` and answers its overlay.
QWidget* overlayOf(QWidget* window, QCoro::Task<void> open) {
    // The dialog's task waits until the dialog is closed, so it runs detached, and the overlay is
    // looked for once the queued events have been handled.
    startDetached(std::move(open), QStringLiteral("showing a gallery dialog"));
    QCoreApplication::processEvents();
    // The frame is not shown yet: its overlays are not visible either.
    const QList<ui::ModalOverlay*> shown = window->findChildren<ui::ModalOverlay*>(Qt::FindDirectChildrenOnly);
    // Children are listed in the order they were added, so the last overlay is the one opened most
    // recently. Null is returned if the dialog did not come up.
    return shown.isEmpty() ? nullptr : shown.last();
}

// Goes through `PeerDialogs::profileValues()` like the large profiles below, so the dialog gets
// values of the same form as those made from a server's profile.
PeerDialogs::ProfileValues sampleProfile() {
    UserProfile p;
    p.username = QStringLiteral("jörg");
    p.trustLevel = 3;
    p.trustLabel = QStringLiteral("Verwurzelt");
    p.moodSongLabel = QStringLiteral("Die Ärzte – Schrei nach Liebe");
    p.interests = {QStringLiteral("Segeln ⛵"), QStringLiteral("Kaffee"), QStringLiteral("Brettspiele"),
                   QStringLiteral("Fotografie 📷"), QStringLiteral("Küstenwandern")};
    return PeerDialogs::profileValues(p);
}

// The task returned here stays suspended while the dialog is open. It keeps the bare `window`
// pointer for that long, so the window has to outlive it.
QCoro::Task<void> profileDialog(QWidget* window) {
    co_await PeerDialogs::showUserProfile(window, QStringLiteral("jörg"), true, QStringLiteral("jörg@brenvoly.de"),
                                          sampleProfile());
}

// 1,000 interests from the server: long ones, umlauts, emoji and, with `hostile`, markup.
QStringList manyInterests(bool hostile) {
    const QStringList samples{QStringLiteral("Segeln ⛵"), QStringLiteral("Käsespätzle"),
                              QStringLiteral("Überraschungsparty-Organisation für sehr große Familien"),
                              QStringLiteral("Fotografie 📷"), QStringLiteral("Rätsel")};
    QStringList out;
    // With `hostile` every third entry, 334 of the 1,000, is an image tag with markup and the rest
    // stay ordinary, so both kinds stand side by side. An ordinary text gets its index from 5 on:
    // i = 7 gives sample 2 with " 7" behind it.
    for (int i = 0; i < 1000; ++i) {
        out << (hostile && i % 3 == 0 ? gallery::hostileImage() + gallery::hostileMarkup()
                                      : samples.at(i % samples.size()) + (i >= samples.size() ? QStringLiteral(" %1").arg(i) : QString()));
    }
    return out;
}

// Differs from the small profile in having no mood song, so nearly the whole dialog is left to the
// interests. The people dialogs are called with the name "jörg" in both cases.
QCoro::Task<void> manyInterestsDialog(QWidget* window, bool hostile) {
    UserProfile p;
    p.trustLevel = 2;
    p.trustLabel = QStringLiteral("Vertraut");
    p.interests = manyInterests(hostile);
    co_await PeerDialogs::showUserProfile(window, QStringLiteral("jörg"), true, QStringLiteral("jörg@brenvoly.de"),
                                          PeerDialogs::profileValues(p));
}

// What the administrators asked: 1,000 plain questions (umlauts, a long question, one without a
// time, markup from the server); about 40 texts that cost what they hold (1,024 emoji each with a
// skin tone, 2,048 lines, right-to-left overrides, stacked combining marks, one long word,
// markup); or three of 130 families each (four people joined by zero-width joiners: far fewer
// pictures than their length suggests).
enum class Inquiries { plain, costly, families };

// A loopback server whose account "jürgen" has a verification request the administrators asked
// about as `kind` says.
struct InquiryServer {
    testing::TestServer server;
    testing::TestRestApi rest{server};
    QString token;
    // Everything the settings page needs is prepared before an App connects: the account, a token
    // for it, the request in the state "inquiry" and the questions themselves. The numbers of
    // questions added here (3, 40 or 1,000) are awaited by `settingsWithInquiries()` and must be
    // changed in both places.
    explicit InquiryServer(Inquiries kind) {
        server.listen();
        const QString user = QStringLiteral("jürgen");
        server.addAccount(user, QStringLiteral("pw-jürgen"));
        // Kept as a member because the client's token callback reads it later, at the time of each
        // request.
        token = server.issueToken(user);
        rest.setVerificationRequest(user, Json{{"id", "r1"}, {"status", "inquiry"}, {"reason", "Ich bin Jürgen"}});
        const std::string markup = json::toStd(gallery::hostileImage() + gallery::hostileMarkup());
        if (kind == Inquiries::families) {
            const std::string families = json::toStd(testing::overGuessedTexts().at(0).text);
            // Three equal texts are enough, as this kind is about the height of a box and not
            // about the length of the list.
            for (int i = 0; i < 3; ++i) rest.addInquiry(user, Json{{"message", families}, {"created_at", "2025-03-05T10:00:00Z"}});
            return;
        }
        if (kind == Inquiries::costly) {
            // 1,024 thumbs with a skin tone are 4,096 UTF-16 units, and 2,047 lines ending in a
            // break plus "Ende" make 2,048 lines. The third text is short but carries heavy stacks
            // of marks, and the fourth is a single word of 3,000 letters.
            const std::vector<std::string> texts = {
                json::toStd(QStringLiteral("👍🏽").repeated(1024)),
                json::toStd(QStringLiteral("Zeile\n").repeated(2047) + QStringLiteral("Ende")),
                json::toStd(QStringLiteral("\u202EBitte Ausweis zeigen\u202C und \u202Ehochladen ") + QString(40, QChar(0x0301)) +
                            QStringLiteral("a") + QString(60, QChar(0x0308))),
                json::toStd(QString(3000, QLatin1Char('W'))),
                markup,
            };
            // The five texts take turns, so each comes eight times among the 40. The time is
            // markup as well, which reaches the place where a date is normally shown.
            for (int i = 0; i < 40; ++i) rest.addInquiry(user, Json{{"message", texts[size_t(i) % texts.size()]}, {"created_at", markup}});
            return;
        }
        const char* questions[] = {
            "Bitte lade ein Foto deines Ausweises hoch, auf dem Name und Geburtsdatum gut lesbar sind.",
            "Warum möchtest du Geprüfter Nutzer werden? Erzähl uns kurz von dir – z. B. Verein, Schule oder Arbeit. 🙂",
            "Ist „Jürgen Größenwahn-Überall“ dein richtiger Name?"};
        for (int i = 0; i < 1000; ++i) {
            // One question in seven, beginning with number 3, is markup from the server, which
            // makes 143 of them. The rest go through the three German questions in turn, so a long
            // one comes up regularly.
            Json inquiry{{"message", i % 7 == 3 ? markup : std::string(questions[i % 3])}};
            if (i % 5 == 1) {
                inquiry["created_at"] = 1741168800 + i;  // not a text: shown in its JSON form
            } else if (i % 5 != 2) {
                // Two of the five remainders are special: 1 gets a number and 2 gets no time at
                // all. For the others the minute is 10 to 59, which keeps it at two digits without
                // padding; i = 49 gives 59, and i = 50 begins again at 10.
                inquiry["created_at"] = "2025-03-05T10:" + std::to_string(10 + i % 50) + ":00Z";
            }
            rest.addInquiry(user, inquiry);
        }
    }
};

// One server per kind, made when that kind is first asked for. The normal and the narrow picture
// of a kind thus read the same questions, and filling in 1,000 of them happens once.
InquiryServer& inquiryServer(Inquiries kind) {
    // Each lives until the process ends.
    static std::map<Inquiries, InquiryServer*> servers;
    // A reference into the map: for a new kind it is a null pointer, which the next line replaces
    // in place. Entries of a `std::map` don't move when others are added, so the reference stays
    // valid.
    InquiryServer*& s = servers[kind];
    if (!s) s = new InquiryServer(kind);
    return *s;
}

// The settings tab whose verification section shows the inquiries, scrolled to them.
QWidget* settingsWithInquiries(QWidget* parent, Inquiries kind = Inquiries::plain) {
    // Starts on the main page and not on the settings, because the verification service has to be
    // replaced before the settings page is built and takes hold of it.
    AppView* view = appAt(parent, QStringLiteral("/"), true);
    AppRouter* router = routerIn(view);
    if (!router) return view;
    InquiryServer& s = inquiryServer(kind);
    HttpOptions http;
    // The test server speaks TLS with its own certificate, so the client uses the configuration
    // the server supplies for it. This concerns the verification service alone; the rest of the
    // App stays offline.
    http.tls = s.server.clientTlsConfiguration();
    http.timeout = testing::TestServer::kClientRequestTimeout;
    // The callback holds the server by reference, which is allowed because the server is kept
    // until the process ends. The service itself belongs to the view and goes with it.
    auto* verification = new VerificationService([&s] { return std::optional<QString>(s.token); }, http, view);
    verification->setServerInfo(s.server.host(), s.server.port());
    // Has to precede the navigation in the next line: the settings page built there then finds
    // this service, not the one the App started with.
    router->services().provideWithChanges<VerificationService>(verification);
    router->go(QStringLiteral("/settings"));
    auto* screen = view->findChild<SettingsScreen*>();
    if (!screen) return view;
    const int count = kind == Inquiries::families ? 3 : kind == Inquiries::costly ? 40 : 1000;
    // The questions come over the network, so the row count is awaited. Testing for the exact
    // number also rules out a picture of a half-filled list.
    testing::waitUntil([screen, count] { return screen->inquiryList() && screen->inquiryList()->model()->rowCount() == count; });
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    if (InquiryList* list = screen->inquiryList(); list && kind == Inquiries::families) {
        // A few boxes: shown once measured, as they stay.
        testing::waitUntil([list] { return list->rowDelegate()->measuredRows(list->viewport()->width()) == list->model()->rowCount(); });
    }
    if (InquiryList* list = screen->inquiryList()) {
        screen->scrollArea()->widget()->adjustSize();
        QCoreApplication::processEvents();
        // The list's top is worked out in the coordinates of the scrolled content, after that
        // content has been given its full size. An earlier value would be out of date as soon as
        // the list above or around it changed its height.
        const int top = list->mapTo(screen->scrollArea()->widget(), QPoint(0, 0)).y();
        // Leaves 160 pixels above the list, so the heading of the section is in the picture too. A
        // list nearer to the top than that gives a negative value, which the scroll bar limits to
        // its minimum.
        screen->scrollArea()->verticalScrollBar()->setValue(top - 160);
        QCoreApplication::processEvents();
    }
    return view;
}

QCoro::Task<void> reportDialog(QWidget* window) {
    // The last argument answers true without contacting anything, so the dialog can be built
    // without a server.
    co_await PeerDialogs::showReportDialog(window, QStringLiteral("jörg"), [] { return true; });
}

QList<SearchHit> sampleHits() {
    // The dates are relative to the present, 2 and 40 days back, so a recent and an older hit
    // appear together whenever the gallery runs. The hits also differ in their last field and in
    // the length of the text.
    const QDateTime t = QDateTime::currentDateTimeUtc();
    return {SearchHit{QStringLiteral("jörg"), t.addDays(-2),
                      QStringLiteral("Die Wohnung am Park ist noch frei – Besichtigung am Donnerstag?"), false},
            SearchHit{QStringLiteral("maximiliane"), t.addDays(-40),
                      QStringLiteral("Wohnung gefunden! 🎉 Drei Zimmer, Balkon, Südseite. Einzug zum 1. Mai, wenn alles "
                                     "klappt mit dem Vertrag und der Kaution, die wir noch überweisen müssen."),
                      true}};
}

QCoro::Task<void> searchDialog(QWidget* window) {
    co_await PeerDialogs::showSearchResults(window, QStringLiteral("wohnung"), sampleHits());
}

// Hits as a stranger can send them: markup, a word of 1 MiB, 20,000 lines, stacked marks, a
// name of 1 MiB; the search text itself is long and looks like markup.
QCoro::Task<void> hostileSearchDialog(QWidget* window) {
    const QDateTime t = QDateTime::currentDateTimeUtc();
    const QList<testing::HostileText> texts = testing::hostileTexts();
    // Two hits are set by hand so that a markup name and a name of 1 MiB are sure to occur; the
    // second one also carries the first of the hostile texts. That is why the loop below starts at
    // index 1.
    QList<SearchHit> hits{SearchHit{gallery::hostileImage(), t.addDays(-1), gallery::hostileMarkup(), false},
                          SearchHit{gallery::hostileHugeName(), t.addDays(-3), texts.at(0).text, true}};
    for (qsizetype i = 1; i < texts.size(); ++i) {
        // The name of the sample serves as the name of the peer, which tells in the picture which
        // text a row holds. Each hit is a day older than the one before: index 1 is 4 days back,
        // index 2 is 5.
        hits.append(SearchHit{QString::fromLatin1(texts.at(i).name), t.addDays(-3 - i), texts.at(i).text, i % 2 == 0});
    }
    // The search text too is long, so the dialog has to lay out its own heading under the same
    // strain as the rows.
    co_await PeerDialogs::showSearchResults(window, gallery::hostileMarkup() + testing::mebibyteWord(), hits);
}

QCoro::Task<void> actionsSheet(QWidget* window) { co_await MessageActionsSheet::show(window); }
QCoro::Task<void> reactionPicker(QWidget* window) { co_await MessageActionsSheet::showReactionPicker(window); }

// Gives the bare frame the page colour of the App, as these dialogs are shown without a shell
// behind them. It returns the same widget, so that it can be used directly as an argument of
// `overlayOf()`.
QWidget* darkFrame(QWidget* window) {
    QPalette palette = window->palette();
    // The colour is stored as a number with an alpha part, and `fromRgba` keeps that part, which
    // the constructor taking such a number would ignore.
    palette.setColor(QPalette::Window, QColor::fromRgba(ui::colors::page));
    window->setPalette(palette);
    return window;
}

// The incoming-call card above the shell, with the caller's reason.
QWidget* incomingOverlayAt(QWidget* parent, const char* reason = "Kurz wegen morgen – 🎂 Geburtstag!",
                           const QString& from = QStringLiteral("Bärbel Größenwahn-Überall@brenvoly.de")) {
    // The call service needs a call stack to take the invite, so the fake is supplied as for the
    // call screen. Here no screen is pushed; the invite for "c2" alone brings up the card.
    auto platform = std::make_shared<testing::FakeWebRtcPlatform>();
    AppView* view = appAt(parent, QStringLiteral("/"), true, platform);
    WebRtcService* calls = view->runtime() && view->runtime()->root ? view->runtime()->root->webRtcService() : nullptr;
    if (!calls) return view;
    // The App's own card shows the invite (a second card here would lie over it, and the App's
    // card would show blurred through it).
    calls->handleCallEvent(invite("c2", true, reason, from));
    QCoreApplication::processEvents();
    return view;
}

// The App at the narrowest window it allows (800 x 600).
QWidget* narrowAt(QWidget* parent, const QString& location, bool loggedIn) {
    AppView* view = appAt(parent, location, loggedIn);
    // `appAt()` builds the view at 1200 x 800, so this is a real change of size that the page has
    // to follow. The rounds after it let the new layout settle, which may take more than one pass.
    view->resize(800, 600);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    return view;
}

// The login screen after a failed attempt (the App is offline), the password shown.
QWidget* loginWithError(QWidget* parent) {
    AppView* view = appAt(parent, QStringLiteral("/login"), false);
    // The page the router shows: the first login page built at the start may still be there.
    AppRouter* router = routerIn(view);
    if (auto* login = router ? qobject_cast<LoginScreen*>(router->currentPage()) : nullptr) {
        // The fields are filled through the page's own widgets and the password is made visible
        // before the attempt, so the picture shows the typed text together with the error.
        login->userNameField()->setText(QStringLiteral("jürgen.müller"));
        login->passwordField()->setText(QStringLiteral("geheim123"));
        login->passwordToggle()->click();
        login->loginButton()->click();
        // Waits for the attempt to fail by itself. Up to 30 s are allowed, well above the usual 5,
        // because the page stays busy until the connection attempts have been given up.
        pumpUntil([login] { return !login->busy(); }, 30000);
    }
    return view;
}

// The registration form filled, the age confirmation ticked by a click on its text.
QWidget* registerFilled(QWidget* parent) {
    AppView* view = appAt(parent, QStringLiteral("/register"), false);
    if (auto* reg = view->findChild<RegisterScreen*>()) {
        reg->userNameField()->setText(QStringLiteral("jürgen.müller"));
        reg->passwordField()->setText(QStringLiteral("geheim123"));
        // Differs from the password in its last digit (124 instead of 123). That is enough for the
        // form to refuse it on the page, so no request is needed for the error line.
        reg->confirmField()->setText(QStringLiteral("geheim124"));
        reg->inviteField()->setText(QStringLiteral("INVITE-ÄÖÜ"));
        // The events are delivered straight to the text widget, at a point just inside its corner.
        // A click through the window system would need the page to be on the screen, which it is
        // not yet.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 4), QPointF(4, 4), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // At the release no button is held any more, hence `Qt::NoButton` for the buttons, while
        // the first button argument still says which one was let go.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(4, 4), QPointF(4, 4), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(reg->ageText(), &press);
        QCoreApplication::sendEvent(reg->ageText(), &release);
        reg->submitButton()->click();  // the passwords differ: the error line
    }
    QCoreApplication::processEvents();
    return view;
}

// The header's menu of the main screen, drawn on its own.
QWidget* headerMenu(QWidget* parent) {
    AppView* view = appAt(parent, QStringLiteral("/"), true);
    // The label is what is returned, a sibling of the App's view in the same parent. If the menu
    // is missing it stays empty.
    auto* shot = new QLabel(parent);
    if (auto* main = view->findChild<MainScreen*>()) {
        if (QMenu* menu = main->menuButton()->menu()) {
            // The menu is drawn without being opened, so nothing has applied its style yet.
            // Polishing comes before `adjustSize()` because paddings and fonts from the style
            // decide the size.
            menu->ensurePolished();
            menu->adjustSize();
            shot->setPixmap(menu->grab());
        }
    }
    // The view is hidden and not deleted: it shares the frame with the label and would otherwise
    // cover part of it or show beside it.
    view->hide();
    shot->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    shot->setContentsMargins(16, 16, 16, 16);
    return shot;
}

// A page of the header's menu, opened beside the rail.
QWidget* menuPage(QWidget* parent, const QString& value, bool narrow) {
    AppView* view = appAt(parent, QStringLiteral("/"), true);
    // The size is changed before the entry is run, so the page is opened in the narrow shell and
    // is not built wide and squeezed afterwards.
    if (narrow) view->resize(800, 600);
    if (auto* main = view->findChild<MainScreen*>()) main->runMenuEntry(value);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    return view;
}

// The contacts page with people to show (umlauts, a long name); with `swiped`, the first row is
// half swiped to the left, as a person drags it towards deleting.
QWidget* contactsFilled(QWidget* parent, bool swiped, bool narrow) {
    // The people on this page come from conversations: one message from each of the five peers is
    // passed to the chat provider, and then the page is opened. The App is offline, so there is no
    // contact list from a server to fill it.
    AppView* view = appAt(parent, QStringLiteral("/"), true);
    if (narrow) view->resize(800, 600);
    if (!(view->runtime() && view->runtime()->root)) return view;
    ChatProvider& chat = view->runtime()->root->services().get<ChatProvider>();
    chat.setCurrentUser(QStringLiteral("anna"));
    const QString me = normalizeJid(QStringLiteral("anna"));
    // Messages are ten minutes apart from five hours ago, in the order of the list, so
    // "tante_käthe" has the newest. All of them stay in the past.
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-5 * 3600);
    const QStringList peers = {QStringLiteral("jürgen.müller"), QStringLiteral("bärbel"),
                               QStringLiteral("maximiliane-sophie-charlotte.von-und-zu-großenbrückenhausen"),
                               QStringLiteral("özlem"), QStringLiteral("tante_käthe")};
    int n = 0;
    for (const QString& name : peers) {
        ++n;
        Json payload{{"from", json::toStd(normalizeJid(name))},
                     {"to", json::toStd(me)},
                     {"body", json::toStd(QStringLiteral("Grüße aus Köln – bis später!"))},
                     {"id", "c" + std::to_string(n)},
                     {"timestamp", json::toStd(json::isoUtc(start.addSecs(n * 600)))}};
        chat.handleIncomingMessage(Json{{"type", "message"}, {"payload", payload}});
    }
    if (AppRouter* router = routerIn(view)) router->go(QStringLiteral("/contacts"));
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    // The rows have to exist and be laid out before one can be shown swiped, so this comes after
    // the page has been opened and its events have run.
    if (swiped) {
        if (auto* list = view->findChild<QListView*>(QStringLiteral("contactsView"))) {
            if (auto* delegate = qobject_cast<ConversationRowDelegate*>(list->itemDelegate())) {
                // Row 0 is moved 120 pixels; the minus sign means to the left. The state is set on
                // the delegate directly, so no drag with the mouse has to be simulated.
                delegate->setSwipe(0, -120);
                // A delegate is not a widget and is merely used while the view paints, so the
                // viewport is asked to draw itself again.
                list->viewport()->update();
            }
        }
    }
    return view;
}

// The main screen while the data on this device cannot be kept or read. With `fullDisk`: a text
// typed on a full disk and sent with Enter, still in the composer, the notice why above it and
// the notice above the tabs; otherwise the start-up after the key store broke and the folder of
// the messages could not be reached.
QWidget* storageTrouble(QWidget* parent, bool fullDisk, bool narrow) {
    // Comes before the App is created, so the App's file access goes through it from the
    // beginning. For the second variant it has no further part, as the disk is not filled there.
    testing::FullDisk::install();
    QWidget* view = chatPanelAt(parent, QStringLiteral("jörg"), true, false);
    auto* app = static_cast<AppView*>(view);
    if (narrow) view->resize(800, 600);
    if (!(app->runtime() && app->runtime()->root)) return view;
    ChatProvider& chat = app->runtime()->root->services().get<ChatProvider>();
    auto* main = view->findChild<MainScreen*>();
    if (fullDisk && main) {
        // Shown before the send, as a window is: the notice why floats above the composer.
        parent->show();
        const QString support = app->get<AppDirectories>()->applicationSupportDir();
        // Filled only now, after the App has started and the conversation has been stored. A disk
        // that was full from the beginning would show a different failure from the one wanted
        // here, the message that cannot be kept when it is sent.
        testing::FullDisk::fill(support);
        ChatComposer* composer = main->chatPanel()->composer();
        composer->textField()->setPlainText(QStringLiteral("Treffen wir uns um 18 Uhr am Hafen? Ich bringe die Fotos mit."));
        // The real key is sent to the field, so the message takes the same path as one typed by a
        // person, including what happens to the text when the send fails.
        QTest::keyClick(composer->textField(), Qt::Key_Return);
        pumpUntil([composer] { return !composer->isSending(); });
        // Room is made again once the send has ended, so the shortage lasts for that one step and
        // the App can write normally while the picture is taken.
        testing::FullDisk::makeRoom(support);
    } else {
        // No file is damaged for this variant: the two faults are reported to the provider as the
        // storage would report them. They concern different stores and different causes, damaged
        // keys and messages that cannot be reached, so the notice has to deal with both at once.
        chat.noteStoreFault(LocalStore::keys, StoreAccess::read, StorageFault::damaged);
        chat.noteStoreFault(LocalStore::messages, StoreAccess::read, StorageFault::inaccessible);
    }
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    return view;
}

// The frame size given with an entry and the size its builder gives the App are separate things. A
// builder for a narrow picture may resize the view itself, as `narrowAt()` does, or leave that to
// the frame. Names must be unique within the list.
QList<GalleryEntry> entries() {
    const QSize window(1200, 800);
    const QSize narrow(800, 600);
    return {
        {QStringLiteral("screen_login"), [](QWidget* p) { return appAt(p, QStringLiteral("/login"), false); }, window},
        {QStringLiteral("screen_register"), [](QWidget* p) { return appAt(p, QStringLiteral("/register"), false); }, window},
        {QStringLiteral("screen_recover"), [](QWidget* p) { return appAt(p, QStringLiteral("/recover"), false); }, window},
        {QStringLiteral("screen_login_error"), [](QWidget* p) { return loginWithError(p); }, window},
        {QStringLiteral("screen_register_filled"), [](QWidget* p) { return registerFilled(p); }, window},
        {QStringLiteral("screen_login_narrow"), [](QWidget* p) { return narrowAt(p, QStringLiteral("/login"), false); }, narrow},
        {QStringLiteral("screen_register_narrow"), [](QWidget* p) { return narrowAt(p, QStringLiteral("/register"), false); }, narrow},
        {QStringLiteral("screen_recover_narrow"), [](QWidget* p) { return narrowAt(p, QStringLiteral("/recover"), false); }, narrow},
        {QStringLiteral("screen_settings_narrow"), [](QWidget* p) { return narrowAt(p, QStringLiteral("/settings"), true); }, narrow},
        {QStringLiteral("screen_contacts_narrow"), [](QWidget* p) { return narrowAt(p, QStringLiteral("/contacts"), true); }, narrow},
        {QStringLiteral("screen_main_menu"), [](QWidget* p) { return headerMenu(p); }, QSize(360, 280)},
        {QStringLiteral("screen_mood_code_in_shell"), [](QWidget* p) { return menuPage(p, QStringLiteral("moodcode"), false); }, window},
        {QStringLiteral("screen_real_contact_in_shell"),
         [](QWidget* p) { return menuPage(p, QStringLiteral("realcontact"), true); }, narrow},
        {QStringLiteral("screen_main"), [](QWidget* p) { return appAt(p, QStringLiteral("/"), true); }, window},
        {QStringLiteral("screen_contacts"), [](QWidget* p) { return appAt(p, QStringLiteral("/contacts"), true); }, window},
        {QStringLiteral("screen_contacts_filled"), [](QWidget* p) { return contactsFilled(p, false, false); }, window},
        {QStringLiteral("screen_contacts_swiped"), [](QWidget* p) { return contactsFilled(p, true, false); }, window},
        {QStringLiteral("screen_contacts_filled_narrow"), [](QWidget* p) { return contactsFilled(p, true, true); }, narrow},
        {QStringLiteral("screen_new_chat"), [](QWidget* p) { return appAt(p, QStringLiteral("/new-chat"), true); }, window},
        {QStringLiteral("screen_settings"), [](QWidget* p) { return appAt(p, QStringLiteral("/settings"), true); }, window},
        {QStringLiteral("screen_parental_controls"), [](QWidget* p) { return appAt(p, QStringLiteral("/parental-controls"), true); }, window},
        {QStringLiteral("screen_undo_send"), [](QWidget* p) { return appAt(p, QStringLiteral("/undo-send-settings"), true); }, window},
        {QStringLiteral("screen_ghost_mode"), [](QWidget* p) { return appAt(p, QStringLiteral("/ghost-mode"), true); }, window},
        {QStringLiteral("screen_settings_filled"), [](QWidget* p) { return filledSettings(p, 0.0); }, window},
        {QStringLiteral("screen_settings_middle"), [](QWidget* p) { return filledSettings(p, 0.45); }, window},
        {QStringLiteral("screen_settings_end"), [](QWidget* p) { return filledSettings(p, 1.0); }, window},
        {QStringLiteral("screen_settings_password_dialog"),
         [](QWidget* p) {
             // The field and the button are searched from the window and not from the view,
             // because an overlay may be a child of the top-level widget. Only the old password is
             // filled in before saving, so the dialog appears with its answer to an incomplete
             // form.
             return settingsDialog(p, [](SettingsScreen* s) { return s->showChangePasswordDialog(); }, [](QWidget* v) {
                 if (auto* f = v->window()->findChild<QLineEdit*>(QStringLiteral("oldPassword"))) f->setText(QStringLiteral("geheim"));
                 if (auto* b = v->window()->findChild<QPushButton*>(QStringLiteral("passwordSave"))) b->click();
             });
         },
         window},
        {QStringLiteral("screen_settings_shortcuts_dialog"),
         [](QWidget* p) { return settingsDialog(p, [](SettingsScreen* s) { return s->showShortcutsDialog(); }); }, window},
        {QStringLiteral("screen_settings_emoji_dialog"),
         [](QWidget* p) { return settingsDialog(p, [](SettingsScreen* s) { return s->showEmojiPickerDialog(); }); }, window},
        {QStringLiteral("screen_settings_vapor_dialog"),
         [](QWidget* p) { return settingsDialog(p, [](SettingsScreen* s) { return s->showVaporTimerDialog(); }); }, window},
        {QStringLiteral("screen_parental_setup_dialog"),
         [](QWidget* p) {
             QWidget* view = appAt(p, QStringLiteral("/parental-controls"), true);
             // The page is given time to settle before its dialog is opened, and the dialog time
             // to be built before its fields are looked up by name.
             for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
             if (auto* screen = view->findChild<ParentalControlsScreen*>()) startDetached(screen->showSetupPinDialog(), QStringLiteral("gallery"));
             for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
             auto* contact = view->window()->findChild<QLineEdit*>(QStringLiteral("setupContactField"));
             auto* add = view->window()->findChild<QToolButton*>(QStringLiteral("setupAddContact"));
             if (contact && add) {
                 // The field takes one name at a time: set the text, press the add button, and go
                 // on with the next. The three names bring an emoji, an umlaut and a space into
                 // the list of contacts.
                 for (const QString& c : {QStringLiteral("Oma Gisela"), QStringLiteral("Jürgen 🚒"), QStringLiteral("Tante Käthe")}) {
                     contact->setText(c);
                     add->click();
                 }
             }
             if (auto* pin = view->window()->findChild<QLineEdit*>(QStringLiteral("setupPinField"))) pin->setText(QStringLiteral("2468"));
             QCoreApplication::processEvents();
             return view;
         },
         window},
        {QStringLiteral("screen_ghost_mode_on"),
         [](QWidget* p) { return sessionScreen(p, QStringLiteral("/ghost-mode"), [](SessionService& s) { s.ghostModeEnabled = true; }); },
         window},
        {QStringLiteral("screen_undo_send_off"),
         [](QWidget* p) {
             // Undoing is switched off but the time is still set to 60 seconds, so the page has to
             // show a stored time that is not in use.
             return sessionScreen(p, QStringLiteral("/undo-send-settings"), [](SessionService& s) {
                 s.undoSendEnabled = false;
                 s.undoSendSeconds = 60;
             });
         },
         window},
        {QStringLiteral("screen_chat_panel"),
         [](QWidget* p) { return chatPanelAt(p, QStringLiteral("jörg"), true, false); }, QSize(1200, 1500)},
        {QStringLiteral("chat_profile_dialog"), [](QWidget* p) { return overlayOf(darkFrame(p), profileDialog(p)); },
         QSize(560, 760)},
        {QStringLiteral("chat_profile_dialog_1000_interests"),
         [](QWidget* p) { return overlayOf(darkFrame(p), manyInterestsDialog(p, false)); }, narrow},
        {QStringLiteral("hostile_chat_profile_dialog_1000_interests"),
         [](QWidget* p) { return overlayOf(darkFrame(p), manyInterestsDialog(p, true)); }, QSize(560, 760)},
        {QStringLiteral("screen_settings_1000_inquiries"), [](QWidget* p) { return settingsWithInquiries(p); }, window},
        {QStringLiteral("screen_settings_1000_inquiries_narrow"), [](QWidget* p) { return settingsWithInquiries(p); }, narrow},
        // Inquiries whose texts cost what they hold; painted only (the hostile-text walk counts
        // entries whose fixture reaches a label).
        {QStringLiteral("screen_settings_costly_inquiries"), [](QWidget* p) { return settingsWithInquiries(p, Inquiries::costly); }, window},
        {QStringLiteral("screen_settings_costly_inquiries_narrow"),
         [](QWidget* p) { return settingsWithInquiries(p, Inquiries::costly); }, narrow},
        // Inquiries of joined emoji, whose height guessed from their length is far too high: the
        // list stands as high as the boxes are.
        {QStringLiteral("screen_settings_family_emoji_inquiries"),
         [](QWidget* p) { return settingsWithInquiries(p, Inquiries::families); }, window},
        {QStringLiteral("screen_settings_family_emoji_inquiries_narrow"),
         [](QWidget* p) { return settingsWithInquiries(p, Inquiries::families); }, narrow},
        {QStringLiteral("chat_report_dialog"), [](QWidget* p) { return overlayOf(darkFrame(p), reportDialog(p)); },
         QSize(560, 420)},
        {QStringLiteral("chat_search_results"), [](QWidget* p) { return overlayOf(darkFrame(p), searchDialog(p)); },
         QSize(700, 480)},
        {QStringLiteral("narrow_chat_search_results"), [](QWidget* p) { return overlayOf(darkFrame(p), searchDialog(p)); },
         narrow},
        {QStringLiteral("hostile_chat_search_results"),
         [](QWidget* p) { return overlayOf(darkFrame(p), hostileSearchDialog(p)); }, narrow},
        {QStringLiteral("chat_message_actions"), [](QWidget* p) { return overlayOf(darkFrame(p), actionsSheet(p)); },
         QSize(560, 420)},
        {QStringLiteral("chat_reaction_picker"), [](QWidget* p) { return overlayOf(darkFrame(p), reactionPicker(p)); },
         QSize(560, 260)},
        {QStringLiteral("screen_chat_panel_selection"),
         [](QWidget* p) { return chatPanelAt(p, QStringLiteral("jörg"), true, true); }, window},
        {QStringLiteral("screen_chat_panel_empty"),
         [](QWidget* p) { return chatPanelAt(p, QStringLiteral("maximiliane.schwarzenberger-überlänge"), false, false); },
         window},
        {QStringLiteral("call_screen_incoming"), [](QWidget* p) { return callScreenAt(p, CallShot::incoming); }, window},
        {QStringLiteral("call_screen_connecting"), [](QWidget* p) { return callScreenAt(p, CallShot::connecting); }, window},
        {QStringLiteral("call_screen_start_failed"), [](QWidget* p) { return callScreenAt(p, CallShot::failed); }, window},
        {QStringLiteral("call_screen_safety_words"), [](QWidget* p) { return callScreenAt(p, CallShot::connected); }, window},
        {QStringLiteral("call_screen_ended"), [](QWidget* p) { return callScreenAt(p, CallShot::ended); }, window},
        {QStringLiteral("incoming_call_overlay"), [](QWidget* p) { return incomingOverlayAt(p); }, window},
        // The narrowest window the App allows.
        {QStringLiteral("narrow_call_screen_safety_words"), [](QWidget* p) { return callScreenAt(p, CallShot::connected); }, narrow},
        {QStringLiteral("narrow_incoming_call_overlay"), [](QWidget* p) { return incomingOverlayAt(p); }, narrow},
        // A caller's name of a line's worth: its start, cut with "…".
        {QStringLiteral("narrow_call_screen_incoming_long_name"),
         [](QWidget* p) {
             // The repeated part has 26 characters, so ten of them make 260 and `left(256)` cuts
             // off the last four. The domain is added after the cut, so the address stays complete
             // however long the name is.
             return callScreenAt(p, CallShot::incoming,
                                 QStringLiteral("Bärbel Größenwahn-Überall ").repeated(10).left(256) + QStringLiteral("@brenvoly.de"));
         },
         narrow},
        {QStringLiteral("narrow_screen_chat_panel"),
         [](QWidget* p) { return chatPanelAt(p, QStringLiteral("jörg"), true, false); }, narrow},
        {QStringLiteral("narrow_screen_chat_panel_empty"),
         [](QWidget* p) { return chatPanelAt(p, QStringLiteral("maximiliane.schwarzenberger-überlänge"), false, false); },
         narrow},
        {QStringLiteral("narrow_screen_settings_end"), [](QWidget* p) { return filledSettings(p, 1.0); }, narrow},
        // What a stranger can send: names and texts with markup show literally.
        {QStringLiteral("hostile_call_screen_incoming"),
         [](QWidget* p) { return callScreenAt(p, CallShot::incoming, hostilePeer()); }, window},
        {QStringLiteral("hostile_incoming_call_overlay"),
         [](QWidget* p) {
             // Static, so that the text behind `c_str()` outlives the call and is put together
             // once; a pointer into a temporary string would be left dangling if it were kept in a
             // variable.
             static const std::string reason = json::toStd(gallery::hostileMarkup() + gallery::hostileImage());
             return incomingOverlayAt(p, reason.c_str(), hostilePeer());
         },
         window},
        {QStringLiteral("narrow_hostile_incoming_call_overlay"),
         [](QWidget* p) {
             static const std::string reason = json::toStd(gallery::hostileMarkup() + gallery::hostileImage());
             return incomingOverlayAt(p, reason.c_str(), hostilePeer());
         },
         narrow},
        {QStringLiteral("hostile_chat_panel"), [](QWidget* p) { return chatPanelAt(p, gallery::hostileImage(), true, false); },
         window},
        // The data on this device cannot be kept or read: the notices.
        {QStringLiteral("screen_storage_full_disk"), [](QWidget* p) { return storageTrouble(p, true, false); }, window},
        {QStringLiteral("narrow_screen_storage_full_disk"), [](QWidget* p) { return storageTrouble(p, true, true); }, narrow},
        {QStringLiteral("screen_storage_damaged"), [](QWidget* p) { return storageTrouble(p, false, false); }, window},
        {QStringLiteral("narrow_screen_storage_damaged"), [](QWidget* p) { return storageTrouble(p, false, true); }, narrow},
    };
}

}  // namespace

// The area name keeps these entries apart from those of the feature pages, which are registered as
// "features" from a function with the same name in that file's own unnamed namespace.
BRENVOLY_GALLERY_AREA("screens", entries);
