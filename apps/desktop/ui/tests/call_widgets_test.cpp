// The call screen and the incoming-call overlay over a real call service (recording WebRTC
// platform, bridge logged in at the loopback test server), driven with QTest.
#include <QAbstractButton>
#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "brenvoly_ui/theme/app_theme.h"
#include "desktop/services/call_sound_service.h"
#include "desktop/services/webrtc_service.h"
#include "desktop/tests/chat_client_stack.h"
#include "desktop/tests/fake_audio_player.h"
#include "desktop/tests/fake_webrtc_platform.h"
#include "desktop/ui/call_control_button.h"
#include "desktop/ui/call_screen.h"
#include "desktop/ui/incoming_call_overlay.h"
#include "shared/util/bounded_text.h"
#include "support/ui/layout_rules.h"
#include "support/wait_until.h"

namespace brenvoly {
namespace {

using testing::waitUntil;

Json invite(const QString& callId, bool video, const QString& reason = {}) {
    Json e{{"type", "call_invite"}, {"callId", json::toStd(callId)}, {"from", "alice@brenvoly.de"}, {"isVideo", video}};
    if (!reason.isEmpty()) e["reason"] = json::toStd(reason);
    return e;
}

struct Env {
    Env() : bob(env, dir.filePath(QStringLiteral("bob"))) {
        env.server.addAccount(QStringLiteral("bob"), QStringLiteral("pw"));
        EXPECT_TRUE(bob.login(QStringLiteral("bob"), QStringLiteral("pw")));
        sounds = std::make_unique<CallSoundService>(std::make_shared<testing::FakeAudioPlayerFactory>());
        WebRtcServiceOptions o;
        o.sounds = sounds.get();
        o.endedToIdle = std::chrono::milliseconds(100);
        service = std::make_unique<WebRtcService>(bob.bridge(), bob.chat(), platform, o);
    }
    QTemporaryDir dir;
    testing::ChatServerEnv env;
    testing::ChatClientStack bob;
    testing::FakeWebRtcPlatform platform;
    std::unique_ptr<CallSoundService> sounds;
    std::unique_ptr<WebRtcService> service;
};

// Pictures for review: BRENVOLY_GALLERY_DIR names a folder to write them to.
void snapshot(QWidget& w, const QString& name) {
    const QString dir = qEnvironmentVariable("BRENVOLY_GALLERY_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    w.grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

TEST(CallScreenText, HelpersFollowTheirRules) {
    EXPECT_EQ(CallScreen::extractUsername(QStringLiteral("anna@x.de")), QStringLiteral("anna"));
    EXPECT_EQ(CallScreen::extractUsername(QStringLiteral("anna")), QStringLiteral("anna"));
    EXPECT_EQ(CallScreen::initials(QStringLiteral("anna berg@x.de")), QStringLiteral("AB"));
    EXPECT_EQ(CallScreen::initials(QStringLiteral("anna@x.de")), QStringLiteral("A"));
    EXPECT_EQ(CallScreen::initials(QStringLiteral("zed")), QStringLiteral("Z"));
    EXPECT_EQ(CallScreen::initials(QString()), QStringLiteral("?"));
    // A name of any length: the screen shows (and paints on every tick) only its start.
    const QString huge(1024 * 1024, QLatin1Char('W'));
    EXPECT_EQ(CallScreen::extractUsername(huge + QStringLiteral("@x.de")), huge.left(kShownLineMaxUnits) + QChar(0x2026));
    EXPECT_EQ(CallScreen::initials(huge + QStringLiteral(" berg@x.de")), QStringLiteral("W"));
    using std::chrono::milliseconds;
    EXPECT_EQ(CallScreen::formatDuration(milliseconds(0)), QStringLiteral("00:00"));
    EXPECT_EQ(CallScreen::formatDuration(milliseconds(65'900)), QStringLiteral("01:05"));
    EXPECT_EQ(CallScreen::formatDuration(milliseconds(3'599'000)), QStringLiteral("59:59"));
    EXPECT_EQ(CallScreen::formatDuration(milliseconds(3'600'000)), QStringLiteral("01:00:00"));
    EXPECT_EQ(CallScreen::formatDuration(milliseconds(37'230'000)), QStringLiteral("10:20:30"));
    EXPECT_EQ(CallScreen::statusText(CallState::connecting, milliseconds(0)), QStringLiteral("VERBINDE..."));
    EXPECT_EQ(CallScreen::statusText(CallState::idle, milliseconds(0)), QStringLiteral("ANRUF AKTIV"));
    EXPECT_EQ(CallScreen::statusText(CallState::ended, milliseconds(0)), QStringLiteral("ANRUF BEENDET"));
    const CallScreenArgs a = CallScreenArgs::fromExtra({{QStringLiteral("peerJid"), QStringLiteral("alice")},
                                                        {QStringLiteral("isVideo"), true}});
    EXPECT_EQ(a.peerJid, QStringLiteral("alice"));
    EXPECT_FALSE(a.isIncoming);
    EXPECT_TRUE(a.isVideo);
    EXPECT_FALSE(a.callId.has_value());
}

TEST(CallScreen, StartsFromTheStateSetBeforeItOpened) {
    Env e;
    // The chat panel places the call, then opens the screen.
    QCoro::waitFor(e.service->callPeer(QStringLiteral("alice"), false));
    CallScreen screen(*e.service, CallScreenArgs{QStringLiteral("alice"), false, false, std::nullopt});
    screen.resize(800, 600);
    screen.show();
    EXPECT_FALSE(screen.isReady());
    ASSERT_TRUE(waitUntil([&] { return screen.isReady(); }));
    EXPECT_EQ(screen.shownState(), CallState::connecting);
    EXPECT_TRUE(screen.controlsShown());
    EXPECT_FALSE(screen.incomingPanelShown());
    EXPECT_EQ(e.platform.connections.size(), 1u);  // the screen's own callPeer changed nothing
    snapshot(screen, QStringLiteral("call_screen_connecting"));

    // Mute, hold; then the back button hangs the connecting call up.
    QTest::mouseClick(screen.button(QStringLiteral("MIKRO")), Qt::LeftButton);
    EXPECT_TRUE(screen.microphoneMuted());
    EXPECT_FALSE(e.service->localStream()->audioTracks().front()->enabled());
    ASSERT_NE(screen.button(QStringLiteral("STUMM")), nullptr);
    QSignalSpy leave(&screen, &CallScreen::leaveRequested);
    QTest::mouseClick(screen.button(QStringLiteral("Zurück")), Qt::LeftButton);
    EXPECT_EQ(leave.size(), 1);
    EXPECT_EQ(e.service->callState(), CallState::ended);
}

TEST(CallScreen, AcceptedCallShowsConnectedWordsAndTheEnd) {
    Env e;
    e.service->handleCallEvent(invite(QStringLiteral("c1"), false));
    QElapsedTimer sinceAccept;
    sinceAccept.start();
    QCoro::waitFor(e.service->acceptCall(QStringLiteral("c1")));
    CallScreen screen(*e.service, CallScreenArgs{QStringLiteral("alice@brenvoly.de"), true, false, QStringLiteral("c1")});
    screen.resize(800, 600);
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return screen.isReady(); }));
    // Not the incoming panel again: the call is already accepted.
    EXPECT_EQ(screen.shownState(), CallState::connected);
    EXPECT_FALSE(screen.incomingPanelShown());
    // The clock starts at the accept, not at some earlier moment.
    EXPECT_GE(screen.shownDuration().count(), 0);
    EXPECT_LE(screen.shownDuration().count(), sinceAccept.elapsed());

    // The offer comes in; the words appear.
    testing::FakePeerConnection caller;
    e.service->handleCallEvent(Json{{"type", "call_offer"}, {"from", "alice@brenvoly.de"}, {"callId", "c1"},
                                    {"sdp", Json{{"sdp", json::toStd(caller.sdp())}, {"type", "offer"}}}});
    ASSERT_TRUE(waitUntil([&] { return screen.shownWords().size() == 4; }));
    snapshot(screen, QStringLiteral("call_screen_connected"));
    // In a low window the name and the status line stay clear of the words: the box's upper
    // margin, above the words, is its plain fill.
    for (const int h : {540, 580, 600, 800}) {
        SCOPED_TRACE(h);
        screen.resize(800, h);
        const QImage img = screen.grab().toImage();
        const int top = h - 220;  // the box's top edge
        const QColor fill = img.pixelColor(400, top + 3);
        int marked = 0;
        for (int y = top + 2; y <= top + 8; ++y) {
            for (int x = 300; x <= 500; ++x) marked += img.pixelColor(x, y) != fill;
        }
        EXPECT_EQ(marked, 0);
    }
    screen.resize(800, 600);

    QSignalSpy leave(&screen, &CallScreen::leaveRequested);
    QTest::mouseClick(screen.button(QStringLiteral("Anruf beenden")), Qt::LeftButton);
    EXPECT_EQ(screen.shownState(), CallState::ended);
    ASSERT_TRUE(waitUntil([&] { return screen.endedFade() >= 1.0; }));
    snapshot(screen, QStringLiteral("call_screen_ended"));
    EXPECT_TRUE(leave.wait(30000));
    EXPECT_EQ(leave.size(), 1);
}

TEST(CallScreen, IncomingPanelAcceptsWithTheRouteCallId) {
    Env e;
    e.service->handleCallEvent(invite(QStringLiteral("c9"), true));
    CallScreen screen(*e.service, CallScreenArgs{QStringLiteral("alice@brenvoly.de"), true, true, QStringLiteral("c9")});
    screen.resize(800, 600);
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return screen.isReady(); }));
    EXPECT_TRUE(screen.incomingPanelShown());
    snapshot(screen, QStringLiteral("call_screen_incoming"));
    QTest::mouseClick(screen.button(QStringLiteral("ANNEHMEN")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen.shownState() == CallState::connected; }));
    EXPECT_FALSE(screen.incomingPanelShown());
    EXPECT_TRUE(screen.controlsShown());
    ASSERT_NE(screen.button(QStringLiteral("VIDEO")), nullptr);
}

// The caller's name of up to a line's worth, on one centred line of the incoming panel: whole,
// or its start cut with "…" (never a slice from its middle).
TEST(CallScreen, TheIncomingPanelShowsTheStartOfALongCallerName) {
    const QString names[] = {QStringLiteral("alice"), QStringLiteral("Anfang") + QString(250, QLatin1Char('W')),
                             QStringLiteral("🌿").repeated(kShownLineMaxUnits / 2),
                             QStringLiteral("Anfang") + QString(1024 * 1024, QLatin1Char('m'))};
    for (const QString& name : names) {
        for (const int width : {800, 360}) {
            SCOPED_TRACE(QStringLiteral("%1 px, %2").arg(width).arg(name.left(20)).toStdString());
            Env e;
            e.service->handleCallEvent(invite(QStringLiteral("c9"), true));
            CallScreen screen(*e.service, CallScreenArgs{name + QStringLiteral("@brenvoly.de"), true, true, QStringLiteral("c9")});
            screen.resize(width, 600);
            screen.show();
            ASSERT_TRUE(waitUntil([&] { return screen.isReady(); }));
            ASSERT_TRUE(screen.incomingPanelShown());
            auto* label = screen.findChild<QLabel*>(QStringLiteral("incomingCallerName"));
            ASSERT_NE(label, nullptr);
            const QString shown = boundedText(name, kShownLineMaxUnits);
            EXPECT_TRUE(testing::labelShowsWholeOrElided(label, shown));
            EXPECT_TRUE(label->text().startsWith(name.left(1)));
            EXPECT_EQ(label->accessibleName(), shown);
            if (name.size() < 8) {
                EXPECT_EQ(label->text(), name);
            }
        }
    }
}

TEST(IncomingCallOverlay, ShowsTheInviteAboveEveryPageAndAccepts) {
    Env e;
    QWidget shell;
    shell.resize(900, 640);
    auto* settings = new QWidget(&shell);  // another page of the shell in front
    settings->setGeometry(shell.rect());
    std::vector<QVariantMap> opened;
    IncomingCallOverlay overlay(*e.service, [&](const QVariantMap& m) { opened.push_back(m); }, &shell);
    shell.show();
    EXPECT_FALSE(overlay.isVisible());

    e.service->handleCallEvent(invite(QStringLiteral("c1"), false, QStringLiteral("Kurz wegen morgen")));
    EXPECT_TRUE(overlay.isVisible());
    EXPECT_EQ(overlay.geometry(), shell.rect());
    auto* later = new QWidget(&shell);  // a page opened while it rings stays below the card
    later->setGeometry(shell.rect());
    later->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(shell.childAt(QPoint(450, 320)) == later, false);
    snapshot(shell, QStringLiteral("incoming_call_overlay"));

    QTest::mouseClick(overlay.acceptButton(), Qt::LeftButton);
    EXPECT_FALSE(overlay.isVisible());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].value(QStringLiteral("peerJid")).toString(), QStringLiteral("alice@brenvoly.de"));
    EXPECT_TRUE(opened[0].value(QStringLiteral("isIncoming")).toBool());
    EXPECT_FALSE(opened[0].value(QStringLiteral("isVideo")).toBool());
    EXPECT_EQ(opened[0].value(QStringLiteral("callId")).toString(), QStringLiteral("c1"));
    EXPECT_TRUE(waitUntil([&] { return e.service->callState() == CallState::connected; }));
}

TEST(IncomingCallOverlay, DeclineHidesTheCardOnly) {
    Env e;
    QWidget shell;
    shell.resize(900, 640);
    IncomingCallOverlay overlay(*e.service, [](const QVariantMap&) { FAIL() << "no route on decline"; }, &shell);
    shell.show();
    e.service->handleCallEvent(invite(QStringLiteral("c1"), true));
    ASSERT_TRUE(overlay.isVisible());
    QTest::mouseClick(overlay.declineButton(), Qt::LeftButton);
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_EQ(e.service->callState(), CallState::idle);
}

// A caller's reason of any length: the card keeps and paints only its start, on every frame.
TEST(IncomingCallOverlay, KeepsOnlyTheStartOfALongReason) {
    Env e;
    QWidget shell;
    shell.resize(900, 640);
    IncomingCallOverlay overlay(*e.service, [](const QVariantMap&) {}, &shell);
    shell.show();
    const QString reason = QString(1024 * 1024, QLatin1Char('W'));
    e.service->handleCallEvent(invite(QStringLiteral("c1"), false, reason));
    ASSERT_TRUE(overlay.isVisible());
    ASSERT_TRUE(overlay.call().has_value());
    EXPECT_EQ(overlay.call()->reason, reason.left(kShownLineMaxUnits) + QChar(0x2026));
    EXPECT_EQ(overlay.call()->callId, QStringLiteral("c1"));
    EXPECT_FALSE(overlay.grab().isNull());
}

// By keyboard: the ringing card takes the focus on "Annehmen", Tab stays on its two buttons,
// Escape declines, and the focus returns to the control that had it.
TEST(IncomingCallOverlay, KeyboardHoldsTheCardEscapeDeclinesAndTheFocusReturns) {
    Env e;
    QWidget shell;
    shell.resize(900, 640);
    auto* page = new QPushButton(QStringLiteral("Seite"), &shell);
    IncomingCallOverlay overlay(*e.service, [](const QVariantMap&) { FAIL() << "no route on decline"; }, &shell);
    shell.show();
    shell.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell));
    page->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), page);
    e.service->handleCallEvent(invite(QStringLiteral("c1"), false));
    ASSERT_TRUE(overlay.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), overlay.acceptButton());
    QTest::keyClick(overlay.acceptButton(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), overlay.declineButton());
    QTest::keyClick(overlay.declineButton(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), overlay.acceptButton());
    QTest::keyClick(overlay.acceptButton(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !overlay.isVisible(); }));
    EXPECT_EQ(e.service->callState(), CallState::idle);
    EXPECT_EQ(QApplication::focusWidget(), page);
}

}  // namespace
}  // namespace brenvoly

namespace brenvoly {
namespace {

// Holding a call button down shrinks it (and darkens the hang-up red); letting go brings it back.
TEST(CallControlButton, PressShrinksAndColoursTheTileAndReleaseRestores) {
    struct Case {
        const char* name;
        std::function<CallControlButton*()> make;
        qreal pressedScale;
        QRgb restColor;
        QRgb pressedColor;
    };
    const std::vector<Case> cases{
        {"hang-up", [] { return CallControlButton::hangUp(nullptr); }, 0.9, ui::colors::callRed, ui::colors::callRedPressed},
        {"answer", [] { return CallControlButton::answer(ui::AppIcon::Phone, QStringLiteral("ANNEHMEN"), ui::colors::green, nullptr); },
         0.9, ui::colors::green, ui::colors::green},
        {"toggle",
         [] {
             return CallControlButton::toggle({ui::AppIcon::Mic, QStringLiteral("MIKRO"), QStringLiteral("Mikrofon an")},
                                              {ui::AppIcon::MicOff, QStringLiteral("STUMM"), QStringLiteral("Mikrofon stumm")},
                                              ui::colors::orange, CallControlButton::Checked::whenInactive, nullptr);
         },
         0.88, ui::colors::darkBorder, ui::colors::darkBorder},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CallControlButton> b(c.make());
        b->show();
        EXPECT_EQ(b->pressScale(), 1.0) << c.name;
        EXPECT_EQ(b->fillColor().rgba(), c.restColor) << c.name;
        QTest::mousePress(b.get(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return b->pressProgress() == 1.0; })) << c.name;
        EXPECT_DOUBLE_EQ(b->pressScale(), c.pressedScale) << c.name;
        EXPECT_EQ(b->fillColor().rgba(), c.pressedColor) << c.name;
        QTest::mouseRelease(b.get(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return b->pressProgress() == 0.0; })) << c.name;
        EXPECT_EQ(b->pressScale(), 1.0) << c.name;
        EXPECT_EQ(b->fillColor().rgba(), c.restColor) << c.name;
        // A quick tap (press and release at once) still plays the whole press and returns.
        QSignalSpy clicked(b.get(), &QAbstractButton::clicked);
        QTest::mouseClick(b.get(), Qt::LeftButton);
        EXPECT_EQ(clicked.size(), 1) << c.name;
        EXPECT_TRUE(b->isAnimating()) << c.name;
        ASSERT_TRUE(waitUntil([&] { return !b->isAnimating(); })) << c.name;
        EXPECT_EQ(b->pressProgress(), 0.0) << c.name;
        EXPECT_EQ(b->fillColor().rgba(), c.restColor) << c.name;
    }
}

// A page whose left half is white and right half black, to see the blur at the seam.
class HalvesPage : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, 0, width() / 2, height()), Qt::white);
        p.fillRect(QRect(width() / 2, 0, width() - width() / 2, height()), Qt::black);
    }
};

TEST(IncomingCallOverlay, BlursWhatLiesBehindTheCard) {
    Env e;
    QWidget shell;
    shell.resize(800, 600);
    auto* page = new HalvesPage(&shell);
    page->setGeometry(shell.rect());
    IncomingCallOverlay overlay(*e.service, [](const QVariantMap&) {}, &shell);
    shell.show();
    EXPECT_TRUE(overlay.backdrop().isNull());
    e.service->handleCallEvent(invite(QStringLiteral("c1"), false));
    ASSERT_TRUE(overlay.isVisible());
    const QImage& b = overlay.backdrop();
    ASSERT_EQ(b.size(), shell.size() * b.devicePixelRatio());
    const qreal dpr = b.devicePixelRatio();
    auto grey = [&](int x) { return qGray(b.pixel(static_cast<int>(x * dpr), static_cast<int>(300 * dpr))); };
    // Far from the seam the halves keep their colour; at the seam they run into each other, and
    // the run is as wide as a Gaussian of sigma 8 makes it (about 3 sigma to each side).
    EXPECT_GT(grey(100), 245);
    EXPECT_LT(grey(700), 10);
    EXPECT_GT(grey(400 - 8), 150);
    EXPECT_LT(grey(400 - 8), 245);
    EXPECT_GT(grey(400 + 8), 10);
    EXPECT_LT(grey(400 + 8), 105);
    EXPECT_GT(grey(400 - 40), 245);
    EXPECT_LT(grey(400 + 40), 10);
    EXPECT_DOUBLE_EQ(IncomingCallOverlay::kBlurSigma, 8);
    EXPECT_DOUBLE_EQ(IncomingCallOverlay::kTintOpacity, 0.85);
    // The card as drawn: the blurred page under the tint, so the halves still show faintly.
    const QImage shot = overlay.grab().toImage();
    const int leftGrey = qGray(shot.pixel(20, 20));
    const int rightGrey = qGray(shot.pixel(shot.width() - 20, 20));
    EXPECT_GT(leftGrey, rightGrey + 20);
    QTest::mouseClick(overlay.declineButton(), Qt::LeftButton);
    EXPECT_TRUE(overlay.backdrop().isNull());
}

}  // namespace
}  // namespace brenvoly

// What a screen reader meets on the call screen and the ringing card: the accessibility tree as
// Qt hands it to the platform's bridge, and the events that tell the bridge what changed.
namespace brenvoly {
namespace {

struct A11yNode {
    QString name;
    QString description;
    QAccessible::Role role;
    QAccessible::State state;
    QRect rect;
};

// The shown part of the tree below `root`, depth first.
QList<A11yNode> a11yTree(QObject* root) {
    QList<A11yNode> out;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* iface) {
        for (int i = 0; i < iface->childCount(); ++i) {
            QAccessibleInterface* child = iface->child(i);
            if (!child || !child->isValid() || child->state().invisible) continue;
            EXPECT_EQ(iface->indexOfChild(child), i) << child->text(QAccessible::Name).toStdString();
            EXPECT_EQ(child->parent(), iface) << child->text(QAccessible::Name).toStdString();
            out.append({child->text(QAccessible::Name), child->text(QAccessible::Description), child->role(), child->state(),
                        child->rect()});
            walk(child);
        }
    };
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(root);
    if (iface) walk(iface);
    return out;
}

QStringList a11yNames(QObject* root) {
    QStringList names;
    for (const A11yNode& n : a11yTree(root)) names << n.name;
    return names;
}

std::optional<A11yNode> a11yNode(QObject* root, const QString& name) {
    for (const A11yNode& n : a11yTree(root)) {
        if (n.name == name) return n;
    }
    return std::nullopt;
}

// The one text of the tree that starts with `prefix`.
std::optional<A11yNode> a11yText(QObject* root, const QString& prefix) {
    std::optional<A11yNode> found;
    for (const A11yNode& n : a11yTree(root)) {
        if (n.role == QAccessible::StaticText && n.name.startsWith(prefix)) {
            EXPECT_FALSE(found.has_value()) << "twice: " << prefix.toStdString();
            found = n;
        }
    }
    return found;
}

// A call widget that records what it tells screen readers about its texts (the words at that
// moment); Qt hands the events on only while a screen reader listens, which none does here.
template <class Widget>
class Told : public Widget {
public:
    using Widget::Widget;
    bool seen(QAccessible::Event type, const QString& name) const {
        return std::any_of(told_.begin(), told_.end(), [&](const auto& e) { return e.first == type && e.second == name; });
    }
    bool seenStartingWith(QAccessible::Event type, const QString& prefix) const {
        return std::any_of(told_.begin(), told_.end(),
                           [&](const auto& e) { return e.first == type && e.second.startsWith(prefix); });
    }
    void clear() { told_.clear(); }

protected:
    void paintedTextChanged(const QString& id, QAccessible::Event change) override {
        for (const ui::PaintedText& t : this->paintedTexts()) {
            if (t.id == id) told_.emplace_back(change, t.text);
        }
        Widget::paintedTextChanged(id, change);
    }

private:
    std::vector<std::pair<QAccessible::Event, QString>> told_;
};

// A placed call: the other party and the status are read out; the status follows the state.
TEST(CallScreenAccessibility, APlacedCallReadsThePartyAndTheStatusAsTheyChange) {
    Env e;
    QCoro::waitFor(e.service->callPeer(QStringLiteral("anna berg@brenvoly.de"), false));
    Told<CallScreen> screen(*e.service, CallScreenArgs{QStringLiteral("anna berg@brenvoly.de"), false, false, std::nullopt});
    screen.resize(800, 600);
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return screen.isReady(); }));
    const QStringList names = a11yNames(&screen);
    for (const char* shown : {"AB", "anna berg", "VERBINDE...", "Zurück", "MIKRO", "LAUTSPRECHER", "HALTEN", "Anruf beenden"}) {
        EXPECT_TRUE(names.contains(QString::fromUtf8(shown))) << shown << " not in " << names.join(QLatin1Char('|')).toStdString();
    }
    EXPECT_FALSE(names.contains(QStringLiteral("GUT")));
    const auto name = a11yNode(&screen, QStringLiteral("anna berg"));
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->role, QAccessible::StaticText);
    EXPECT_FALSE(name->description.isEmpty());
    // Where it is painted: below the avatar, inside the screen.
    EXPECT_TRUE(QRect(screen.mapToGlobal(QPoint(0, 0)), screen.size()).contains(name->rect));
    const auto status = a11yNode(&screen, QStringLiteral("VERBINDE..."));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->role, QAccessible::StaticText);
    EXPECT_GT(status->rect.top(), name->rect.top());

    // The state changes; the status line's new words are announced.
    screen.clear();
    emit e.service->onCallStateChanged(CallState::ringing);
    EXPECT_TRUE(a11yNames(&screen).contains(QStringLiteral("KLINGELT...")));
    EXPECT_FALSE(a11yNames(&screen).contains(QStringLiteral("VERBINDE...")));
    EXPECT_TRUE(screen.seen(QAccessible::NameChanged, QStringLiteral("KLINGELT...")));

    // Hung up: the end is read out and the controls leave the tree.
    screen.clear();
    e.service->endCall();
    const QStringList ended = a11yNames(&screen);
    EXPECT_TRUE(ended.contains(QStringLiteral("ANRUF BEENDET")));
    EXPECT_TRUE(ended.contains(QStringLiteral("anna berg")));
    EXPECT_FALSE(ended.contains(QStringLiteral("MIKRO")));
    EXPECT_FALSE(ended.contains(QStringLiteral("Anruf beenden")));
    EXPECT_TRUE(screen.seen(QAccessible::NameChanged, QStringLiteral("ANRUF BEENDET")));
}

// A connected call: duration (ticking), "GUT", the safety words in one line once known, "GEHALTEN"
// while held; at the end the connected-only texts leave the tree and the bridge hears of it.
TEST(CallScreenAccessibility, AConnectedCallReadsDurationQualitySafetyWordsAndHold) {
    Env e;
    e.service->handleCallEvent(invite(QStringLiteral("c1"), false));
    QCoro::waitFor(e.service->acceptCall(QStringLiteral("c1")));
    Told<CallScreen> screen(*e.service, CallScreenArgs{QStringLiteral("alice@brenvoly.de"), true, false, QStringLiteral("c1")});
    screen.resize(800, 600);
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return screen.isReady(); }));
    ASSERT_EQ(screen.shownState(), CallState::connected);
    QStringList names = a11yNames(&screen);
    for (const char* shown : {"A", "alice", "00:00", "GUT", "MIKRO", "LAUTSPRECHER", "HALTEN", "Anruf beenden", "Zurück"}) {
        EXPECT_TRUE(names.contains(QString::fromUtf8(shown))) << shown << " not in " << names.join(QLatin1Char('|')).toStdString();
    }
    const auto duration = a11yNode(&screen, QStringLiteral("00:00"));
    ASSERT_TRUE(duration.has_value());
    EXPECT_FALSE(duration->description.isEmpty());
    EXPECT_FALSE(a11yText(&screen, QStringLiteral("Sicherheitswörter")).has_value());

    // The clock ticks: the tree follows and the bridge hears the new duration.
    ASSERT_TRUE(waitUntil([&] { return a11yNames(&screen).contains(QStringLiteral("00:01")); }, 10000));
    EXPECT_FALSE(a11yNames(&screen).contains(QStringLiteral("00:00")));
    EXPECT_TRUE(screen.seen(QAccessible::NameChanged, QStringLiteral("00:01")));

    // The offer comes in; the four words appear as one line, with the hint below.
    screen.clear();
    testing::FakePeerConnection caller;
    e.service->handleCallEvent(Json{{"type", "call_offer"}, {"from", "alice@brenvoly.de"}, {"callId", "c1"},
                                    {"sdp", Json{{"sdp", json::toStd(caller.sdp())}, {"type", "offer"}}}});
    ASSERT_TRUE(waitUntil([&] { return screen.shownWords().size() == 4; }));
    const auto words = a11yText(&screen, QStringLiteral("Sicherheitswörter: "));
    ASSERT_TRUE(words.has_value());
    qsizetype at = 0;
    for (const QString& word : screen.shownWords()) {
        at = words->name.indexOf(word, at);
        EXPECT_GE(at, 0) << word.toStdString() << " not in " << words->name.toStdString();
    }
    EXPECT_TRUE(a11yNames(&screen).contains(QStringLiteral("Einmal laut vergleichen — hört ihr dasselbe, hört niemand mit.")));
    EXPECT_TRUE(screen.seenStartingWith(QAccessible::ObjectCreated, QStringLiteral("Sicherheitswörter: ")));

    // Held: "GEHALTEN" shows and is read out.
    QTest::mouseClick(screen.button(QStringLiteral("HALTEN")), Qt::LeftButton);
    ASSERT_TRUE(screen.onHold());
    EXPECT_TRUE(a11yNames(&screen).contains(QStringLiteral("GEHALTEN")));
    EXPECT_TRUE(screen.seen(QAccessible::ObjectCreated, QStringLiteral("GEHALTEN")));
    QTest::mouseClick(screen.button(QStringLiteral("FORTS.")), Qt::LeftButton);
    EXPECT_FALSE(a11yNames(&screen).contains(QStringLiteral("GEHALTEN")));

    // The end: the status says so; "GUT" and the words go, and the bridge hears it.
    screen.clear();
    QTest::mouseClick(screen.button(QStringLiteral("Anruf beenden")), Qt::LeftButton);
    ASSERT_EQ(screen.shownState(), CallState::ended);
    names = a11yNames(&screen);
    EXPECT_TRUE(names.contains(QStringLiteral("ANRUF BEENDET")));
    EXPECT_FALSE(names.contains(QStringLiteral("GUT")));
    EXPECT_FALSE(a11yText(&screen, QStringLiteral("Sicherheitswörter")).has_value());
    EXPECT_TRUE(screen.seen(QAccessible::ObjectDestroyed, QStringLiteral("GUT")));
    EXPECT_TRUE(screen.seenStartingWith(QAccessible::ObjectDestroyed, QStringLiteral("Sicherheitswörter: ")));
}

// An incoming call not yet answered: its panel is read out (caller, kind, answers), not the
// placeholder it covers; once answered, the placeholder shows and is read out.
TEST(CallScreenAccessibility, TheIncomingPanelReadsCallerAndKind) {
    Env e;
    e.service->handleCallEvent(invite(QStringLiteral("c9"), true));
    Told<CallScreen> screen(*e.service, CallScreenArgs{QStringLiteral("alice@brenvoly.de"), true, true, QStringLiteral("c9")});
    screen.resize(800, 600);
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return screen.isReady(); }));
    ASSERT_TRUE(screen.incomingPanelShown());
    const QStringList names = a11yNames(&screen);
    for (const char* shown : {"alice", "EINGEHENDER VIDEOANRUF", "ABLEHNEN", "ANNEHMEN"}) {
        EXPECT_TRUE(names.contains(QString::fromUtf8(shown))) << shown << " not in " << names.join(QLatin1Char('|')).toStdString();
    }
    EXPECT_FALSE(names.contains(QStringLiteral("ANRUF AKTIV")));
    EXPECT_EQ(names.count(QStringLiteral("alice")), 1);

    QTest::mouseClick(screen.button(QStringLiteral("ANNEHMEN")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return screen.shownState() == CallState::connected; }));
    const QStringList connected = a11yNames(&screen);
    EXPECT_EQ(connected.count(QStringLiteral("alice")), 1);
    EXPECT_FALSE(connected.contains(QStringLiteral("EINGEHENDER VIDEOANRUF")));
    EXPECT_TRUE(connected.contains(QStringLiteral("GUT")));
    EXPECT_TRUE(screen.seen(QAccessible::ObjectShow, QStringLiteral("alice")));
}

// The toggles of the call screen: a tap flips the control's state, label, look and checked state,
// a second tap flips them back. They read as checked while muted, while the speaker is on, while
// held and while the video is on; name and description say the same as the state.
TEST(CallScreen, TogglesFlipTheirStateLabelAndCheckedState) {
    Env e;
    QCoro::waitFor(e.service->callPeer(QStringLiteral("alice"), true));
    CallScreen screen(*e.service, CallScreenArgs{QStringLiteral("alice"), false, true, std::nullopt});
    screen.resize(800, 600);
    screen.show();
    ASSERT_TRUE(waitUntil([&] { return screen.isReady(); }));
    struct Toggle {
        QString on;                   // label while the toggle is active (at the start of a call)
        QString off;                  // label after one tap
        std::function<bool()> state;  // the screen's flag, true while the toggle is active
        bool checkedWhileActive;      // muted and held are the inactive looks
    };
    const std::vector<Toggle> toggles{
        {QStringLiteral("MIKRO"), QStringLiteral("STUMM"), [&] { return !screen.microphoneMuted(); }, false},
        {QStringLiteral("LAUTSPRECHER"), QStringLiteral("OHNE LSP."), [&] { return screen.speakerOn(); }, true},
        {QStringLiteral("HALTEN"), QStringLiteral("FORTS."), [&] { return !screen.onHold(); }, false},
        {QStringLiteral("VIDEO"), QStringLiteral("VIDEO AUS"), [&] { return screen.videoOn(); }, true},
    };
    for (const Toggle& t : toggles) {
        SCOPED_TRACE(t.on.toStdString());
        auto* b = qobject_cast<CallControlButton*>(screen.button(t.on));
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(b->isCheckable());
        QString descriptionBefore;
        // Active at the start of a call, inactive after a tap, active again after the next.
        const bool looks[] = {true, false, true};
        for (std::size_t i = 0; i < std::size(looks); ++i) {
            const bool active = looks[i];
            const QString& label = active ? t.on : t.off;
            SCOPED_TRACE(label.toStdString());
            EXPECT_EQ(t.state(), active);
            EXPECT_EQ(b->isActive(), active);
            EXPECT_EQ(b->isChecked(), active == t.checkedWhileActive);
            EXPECT_EQ(b->accessibleName(), label);
            EXPECT_EQ(b->fillColor().rgba(), active ? ui::colors::darkBorder : ui::colors::surface);
            const auto node = a11yNode(&screen, label);
            ASSERT_TRUE(node.has_value());
            EXPECT_TRUE(node->role == QAccessible::Button || node->role == QAccessible::CheckBox);
            EXPECT_TRUE(node->state.checkable);
            EXPECT_EQ(static_cast<bool>(node->state.checked), active == t.checkedWhileActive);
            // The description says what the look means, and changes with it.
            EXPECT_FALSE(node->description.isEmpty());
            EXPECT_NE(node->description, descriptionBefore);
            descriptionBefore = node->description;
            if (i + 1 < std::size(looks)) QTest::mouseClick(b, Qt::LeftButton);
        }
    }
    // The camera switch has no state of its own.
    auto* flip = qobject_cast<CallControlButton*>(screen.button(QStringLiteral("WECHSELN")));
    ASSERT_NE(flip, nullptr);
    EXPECT_FALSE(flip->isCheckable());
    const auto flipNode = a11yNode(&screen, QStringLiteral("WECHSELN"));
    ASSERT_TRUE(flipNode.has_value());
    EXPECT_FALSE(flipNode->state.checkable);
    EXPECT_EQ(qobject_cast<CallControlButton*>(screen.button(QStringLiteral("Anruf beenden")))->kind(),
              CallControlButton::Kind::hangUp);
}

// The ringing card: a dialog named after the kind of call and the caller, holding caller, kind
// and reason as texts; a second invite replaces them, and the bridge hears of it.
TEST(IncomingCallOverlayAccessibility, TheCardReadsCallerKindAndReason) {
    Env e;
    QWidget shell;
    shell.resize(900, 640);
    Told<IncomingCallOverlay> overlay(*e.service, [](const QVariantMap&) {}, &shell);
    shell.show();
    // Before any call the card is hidden and tells screen readers nothing.
    EXPECT_FALSE(overlay.isVisible());
    EXPECT_TRUE(overlay.currentPaintedTexts().isEmpty());
    EXPECT_TRUE(a11yTree(&overlay).isEmpty());
    e.service->handleCallEvent(invite(QStringLiteral("c1"), false, QStringLiteral("Kurz wegen morgen")));
    ASSERT_TRUE(overlay.isVisible());
    QAccessibleInterface* card = QAccessible::queryAccessibleInterface(&overlay);
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->role(), QAccessible::Dialog);
    EXPECT_TRUE(card->text(QAccessible::Name).contains(QStringLiteral("Eingehender Anruf")));
    EXPECT_TRUE(card->text(QAccessible::Name).contains(QStringLiteral("alice")));
    QStringList names = a11yNames(&overlay);
    for (const char* shown : {"A", "alice", "Eingehender Anruf", "Ablehnen", "Annehmen"}) {
        EXPECT_TRUE(names.contains(QString::fromUtf8(shown))) << shown << " not in " << names.join(QLatin1Char('|')).toStdString();
    }
    const auto reason = a11yText(&overlay, QStringLiteral("„Kurz wegen morgen"));
    ASSERT_TRUE(reason.has_value());
    EXPECT_EQ(reason->name, QStringLiteral("„Kurz wegen morgen\""));
    // Reading order: caller and kind before the answers.
    EXPECT_LT(names.indexOf(QStringLiteral("alice")), names.indexOf(QStringLiteral("Annehmen")));

    // A second invite, a video call without a reason, takes the card's place.
    overlay.clear();
    e.service->handleCallEvent(invite(QStringLiteral("c2"), true));
    ASSERT_TRUE(overlay.isVisible());
    EXPECT_EQ(card->text(QAccessible::Name), QStringLiteral("Eingehender Videoanruf von alice"));
    names = a11yNames(&overlay);
    EXPECT_TRUE(names.contains(QStringLiteral("Eingehender Videoanruf")));
    EXPECT_FALSE(names.contains(QStringLiteral("Eingehender Anruf")));
    EXPECT_FALSE(a11yText(&overlay, QStringLiteral("„")).has_value());
    EXPECT_TRUE(overlay.seen(QAccessible::NameChanged, QStringLiteral("Eingehender Videoanruf")));

    // Declined: the card and its texts are gone.
    QTest::mouseClick(overlay.declineButton(), Qt::LeftButton);
    ASSERT_FALSE(overlay.isVisible());
    EXPECT_TRUE(a11yTree(&overlay).isEmpty());
}

// The caller's reason shows whole in its box or cut with "…": the box is as high as its lines, so
// no line is cut at its top or bottom and none runs into the sides. Read off the picture: the box
// is the run of its fill colour in a column just inside its left edge.
struct ReasonCase {
    const char* name;
    QString reason;
};

std::vector<ReasonCase> reasonCases() {
    QString lines;
    for (int i = 1; i <= 30; ++i) lines += QStringLiteral("Zeile %1\n").arg(i);
    return {
        {"short", QStringLiteral("Kurz wegen morgen – 🎂 Geburtstag!")},
        {"markup", QStringLiteral("<b>Fett</b> <a href=\"https://example.com\">Link</a> &amp; &lt;i&gt; <h1>Titel</h1>"
                                  "<img src=\"file:&#47;&#47;&#47;dev&#47;zero\">")},
        {"two lines", QStringLiteral("Ruf mich bitte zurück, wenn du das hier liest – es geht um das Treffen am Samstag")},
        {"1 MiB without spaces", QString(1024 * 1024, QLatin1Char('W'))},
        {"many line breaks", lines},
        {"many words", QStringLiteral("Kaffee und Kuchen ").repeated(200)},
    };
}

TEST(IncomingCallOverlay, TheReasonBoxIsAsHighAsItsLines) {
    Env e;
    int call = 0;
    for (const QSize size : {QSize(800, 600), QSize(1200, 800)}) {
        for (const ReasonCase& c : reasonCases()) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(size.width()) + "x" + std::to_string(size.height()));
            QWidget shell;
            shell.resize(size);
            IncomingCallOverlay overlay(*e.service, [](const QVariantMap&) {}, &shell);
            shell.show();
            // The same caller calling anew: the card shows the new call.
            e.service->handleCallEvent(invite(QStringLiteral("c%1").arg(++call), false, c.reason));
            ASSERT_TRUE(overlay.isVisible());
            const QImage img = overlay.grab().toImage().convertToFormat(QImage::Format_RGB32);
            const QColor fill = QColor::fromRgba(ui::colors::surface);
            auto isFill = [&](int x, int y) {
                const QColor p = img.pixelColor(x, y);
                return std::abs(p.red() - fill.red()) + std::abs(p.green() - fill.green()) + std::abs(p.blue() - fill.blue()) <= 6;
            };
            const int cx = size.width() / 2;
            const int column = cx - 174;  // inside the 360 wide box, left of its text
            const int buttonsTop = overlay.acceptButton()->y();
            int top = -1;
            int bottom = -1;
            for (int y = 0; y < buttonsTop; ++y) {
                if (isFill(column, y)) {
                    if (top < 0) top = y;
                    bottom = y;
                } else if (top >= 0) {
                    break;
                }
            }
            ASSERT_GE(top, 0) << "no box";
            ASSERT_GT(bottom - top, 12);
            // Glyphs lie inside, clear of the box's upper and lower edge and its sides.
            int glyphs = 0;
            int nearEdge = 0;
            for (int y = top; y <= bottom; ++y) {
                for (int x = cx - 176; x <= cx + 176; ++x) {
                    const bool nearSide = x <= cx - 170 || x >= cx + 170;
                    const bool nearTopOrBottom = y <= top + 4 || y >= bottom - 4;
                    // The rounded corners are the box's own.
                    if ((nearSide && (y <= top + 10 || y >= bottom - 10)) || isFill(x, y)) continue;
                    ++glyphs;
                    if (nearSide || nearTopOrBottom) ++nearEdge;
                }
            }
            EXPECT_GT(glyphs, 0);
            EXPECT_EQ(nearEdge, 0);
            EXPECT_LT(bottom, buttonsTop);
        }
    }
}

// The lines the box shows: the whole quoted reason when it fits, else as many lines as the box
// takes with the last cut by "…"; each line as wide as the box at most.
TEST(IncomingCallOverlay, TheReasonShowsWholeOrCutWithAnEllipsis) {
    Env e;
    QWidget shell;
    shell.resize(800, 600);
    IncomingCallOverlay overlay(*e.service, [](const QVariantMap&) {}, &shell);
    shell.show();
    int call = 0;
    for (const ReasonCase& c : reasonCases()) {
        SCOPED_TRACE(c.name);
        // The same caller calling anew: the card shows the new call.
        e.service->handleCallEvent(invite(QStringLiteral("c%1").arg(++call), false, c.reason));
        ASSERT_TRUE(overlay.isVisible());
        const QStringList lines = overlay.reasonLines();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_LE(lines.size(), IncomingCallOverlay::kReasonMaxLines);
        const QFontMetricsF metrics(ui::TextStyle{ui::colors::orange, 14, QFont::Normal}.font());
        for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), overlay.reasonBox().width());
        EXPECT_LT(overlay.reasonBox().bottom(), overlay.acceptButton()->y());
        QString quoted = QStringLiteral("„") + c.reason + QStringLiteral("\"");
        quoted.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QString shown = lines.join(QLatin1Char(' ')).simplified();
        if (lines.back().endsWith(QChar(0x2026))) {
            EXPECT_EQ(lines.size(), IncomingCallOverlay::kReasonMaxLines);
            QString start = shown;
            start.chop(1);
            // What shows is the start of the reason (lines broken inside a word join without the blank).
            EXPECT_TRUE(quoted.simplified().remove(QLatin1Char(' ')).startsWith(start.remove(QLatin1Char(' '))));
        } else {
            EXPECT_EQ(shown, quoted.simplified());
        }
        // The screen reader hears what shows.
        const auto reason = a11yText(&overlay, QStringLiteral("„"));
        ASSERT_TRUE(reason.has_value());
        EXPECT_EQ(reason->name.simplified().remove(QLatin1Char(' ')), shown.simplified().remove(QLatin1Char(' ')));
    }
}

}  // namespace
}  // namespace brenvoly
