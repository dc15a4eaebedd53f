/*
 * Checks the German labels, styles, sizes and line breaks of the timeline's small parts: date
 * separator, unread divider, system notice and scroll-to-bottom button. Most checks call static
 * functions with plain values and need no window; a few then build the widget and confirm that it
 * shows the same result. The date label tests depend on the process's time zone, so they hold a
 * guard that sets it on entry and puts it back on leaving the test. Expected sizes are mostly
 * relations rather than pixel counts, because text widths depend on the font.
 */
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <ctime>

#include "brenvoly_ui/theme/app_theme.h"
#include "brenvoly_ui/timeline/date_separator.h"
#include "brenvoly_ui/timeline/scroll_to_bottom_button.h"
#include "brenvoly_ui/timeline/system_notice.h"
#include "brenvoly_ui/timeline/unread_divider.h"
#include "shared/util/local_time.h"

using namespace brenvoly::ui;

namespace {
// Runs a test in a given system time zone and restores the previous one afterwards.
class ZoneGuard {
public:
    // The old value is read in the initializer list, which runs before the body overwrites TZ.
    explicit ZoneGuard(const char* tz) : had_(qEnvironmentVariableIsSet("TZ")), old_(qgetenv("TZ")) {
        qputenv("TZ", tz);
        // The C library keeps its own copy of the zone and rereads TZ here; the display zone is
        // cached separately, so it is refreshed after the variable has changed.
        tzset();
        brenvoly::localtime::refreshSystemZone();
    }
    // Undoes the constructor in the same order: variable first, then both cached zones. It also
    // runs when an ASSERT leaves the test early, so the zone does not leak into the next test.
    ~ZoneGuard() {
        if (had_) {
            qputenv("TZ", old_);
        } else {
            qunsetenv("TZ");
        }
        tzset();
        brenvoly::localtime::refreshSystemZone();
    }

private:
    // Tells an unset TZ from an empty one. Both give an empty byte array, but an unset variable
    // has to be removed again, not set to an empty string.
    bool had_;
    QByteArray old_;
};

// Names its zone explicitly, so the result does not depend on the guard. Midnight on 15 June 2025
// becomes 22:00 UTC on the 14th, so a label taken from the UTC date would be a day off.
QDateTime berlin(int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi), QTimeZone("Europe/Berlin")).toUTC();
}
}  // namespace

TEST(DateSeparatorTest, DayLabelsByCalendarDay) {
    ZoneGuard zone("Europe/Berlin");
    // Stops here if the zone did not take effect; otherwise each label near midnight could fail
    // for a misleading reason.
    ASSERT_EQ(brenvoly::localtime::systemZone().id(), QByteArray("Europe/Berlin"));
    const QDateTime now = berlin(2025, 6, 15, 14, 30);
    struct Case { QDateTime day; QString label; };
    // Both ends of today and yesterday are covered, with the first minute outside on either side.
    // The year 999 shows that the year is not padded to four digits.
    const Case cases[] = {
        {berlin(2025, 6, 15, 0, 0), QStringLiteral("Heute")},
        {berlin(2025, 6, 15, 23, 59), QStringLiteral("Heute")},
        {berlin(2025, 6, 14, 23, 59), QStringLiteral("Gestern")},
        {berlin(2025, 6, 14, 0, 0), QStringLiteral("Gestern")},
        {berlin(2025, 6, 13, 23, 59), QStringLiteral("13.06.2025")},
        {berlin(2025, 6, 16, 0, 0), QStringLiteral("16.06.2025")},   // the future reads as a date
        {berlin(2025, 3, 1, 12, 0), QStringLiteral("01.03.2025")},
        {QDateTime(QDate(999, 5, 7), QTime(12, 0), Qt::UTC), QStringLiteral("07.05.999")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DateSeparator::labelFor(c.day, now), c.label) << c.day.toString(Qt::ISODate).toStdString();
    }
    // 23:30 UTC on the 14th is already the 15th in Berlin (UTC+2).
    EXPECT_EQ(DateSeparator::labelFor(QDateTime(QDate(2025, 6, 14), QTime(23, 30), Qt::UTC), now),
              QStringLiteral("Heute"));
}

TEST(DateSeparatorTest, DaylightSavingDaysCountAsOneDay) {
    ZoneGuard zone("Europe/Berlin");
    // 30 March 2025 has 23 hours: from its midnight to the next there are 23 h, which a division
    // by 24 h would call "Heute".
    EXPECT_EQ(DateSeparator::labelFor(berlin(2025, 3, 30, 0, 0), berlin(2025, 3, 31, 0, 30)), QStringLiteral("Gestern"));
    // Only 22 h 10 min lie between these two times, yet the calendar day has changed.
    EXPECT_EQ(DateSeparator::labelFor(berlin(2025, 3, 30, 1, 0), berlin(2025, 3, 31, 0, 10)), QStringLiteral("Gestern"));
    // 35.5 hours apart, less than two full days, but two calendar days back and so a date.
    EXPECT_EQ(DateSeparator::labelFor(berlin(2025, 3, 29, 12, 0), berlin(2025, 3, 31, 0, 30)), QStringLiteral("29.03.2025"));
    // 26 October 2025 has 25 hours.
    EXPECT_EQ(DateSeparator::labelFor(berlin(2025, 10, 26, 23, 59), berlin(2025, 10, 26, 0, 1)), QStringLiteral("Heute"));
    // The reverse case: 48 h 59 min have passed, yet it is still only the day before.
    EXPECT_EQ(DateSeparator::labelFor(berlin(2025, 10, 25, 0, 0), berlin(2025, 10, 26, 23, 59)), QStringLiteral("Gestern"));
    EXPECT_EQ(DateSeparator::labelFor(berlin(2025, 10, 25, 0, 0), berlin(2025, 10, 27, 0, 0)), QStringLiteral("25.10.2025"));
}

TEST(DateSeparatorTest, WidgetIsAnnouncedWithItsLabel) {
    DateSeparator sep(QDateTime::currentDateTimeUtc());
    EXPECT_EQ(sep.label(), QStringLiteral("Heute"));
    EXPECT_EQ(sep.accessibleName(), QStringLiteral("Heute"));
    // The static height and the widget's size hint have to agree, so a row measured without a
    // widget gets the right space.
    EXPECT_EQ(sep.sizeHint().height(), DateSeparator::heightFor());
}

TEST(UnreadDividerTest, Labels) {
    struct Case { int count; QString label; };
    // Zero and negative counts drop the number, one takes the singular, and 1000 is written
    // without a thousands separator.
    for (const Case& c : {Case{-3, QStringLiteral("Ungelesene Nachrichten")}, Case{0, QStringLiteral("Ungelesene Nachrichten")},
                          Case{1, QStringLiteral("1 ungelesene Nachricht")}, Case{2, QStringLiteral("2 ungelesene Nachrichten")},
                          Case{1000, QStringLiteral("1000 ungelesene Nachrichten")}}) {
        EXPECT_EQ(UnreadDivider::labelFor(c.count), c.label) << c.count;
    }
    UnreadDivider divider(3);
    EXPECT_EQ(divider.accessibleName(), QStringLiteral("3 ungelesene Nachrichten"));
}

TEST(SystemNoticeTest, StylesByKind) {
    struct Case { QString kind; QRgb color; AppIcon icon; qreal border; };
    // Kinds match exactly, including case: "Device_Added" gets the same default style as an empty
    // kind.
    const Case cases[] = {
        {QStringLiteral("device_added"), colors::orange, AppIcon::Devices, 0.5},
        {QStringLiteral("knock"), colors::grey, AppIcon::Hand, 0.2},
        {QStringLiteral("key_changed"), colors::grey, AppIcon::Info, 0.2},
        {QString(), colors::grey, AppIcon::Info, 0.2},
        {QStringLiteral("Device_Added"), colors::grey, AppIcon::Info, 0.2},
    };
    for (const Case& c : cases) {
        const SystemNotice::Style s = SystemNotice::styleFor(c.kind);
        EXPECT_EQ(s.color, c.color) << c.kind.toStdString();
        EXPECT_EQ(s.icon, c.icon) << c.kind.toStdString();
        // Compared without tolerance, so the opacity must stay the same double; a detour through
        // float would turn 0.2 into another value.
        EXPECT_EQ(s.borderOpacity, c.border) << c.kind.toStdString();
    }
    SystemNotice notice(QStringLiteral("Neues Gerät hinzugefügt"), QStringLiteral("device_added"));
    EXPECT_EQ(notice.accessibleName(), QStringLiteral("Neues Gerät hinzugefügt"));
}

TEST(SystemNoticeTest, NarrowRowsWrapAndGrow) {
    const QString text = QStringLiteral("Sicherheitsnummer geändert. Vergleiche die Sicherheitswörter, bevor du weiterschreibst.");
    const int wide = SystemNotice::heightFor(800, text);
    const int narrow = SystemNotice::heightFor(200, text);
    EXPECT_GT(narrow, wide);
    // A single word longer than the row still fits inside the chip (it breaks inside the word).
    const QString word(60, QLatin1Char('W'));
    // The word has no blank to wrap at, so extra height at 150 can only come from breaks inside
    // it.
    EXPECT_GT(SystemNotice::heightFor(150, word), SystemNotice::heightFor(2000, word));
}

// In a narrow row a word breaks with a hyphen, never silently; a word's own hyphen is used
// first; blanks stay the first choice.
TEST(SystemNoticeTest, WordsBreakWithAHyphen) {
    const QString text = QStringLiteral("Sicherheitsnummernänderung bei Mood-Code-Überprüfungsverfahren erkannt");
    for (const int width : {150, 200, 260, 800}) {
        const QStringList lines = SystemNotice::linesFor(width, text);
        ASSERT_FALSE(lines.isEmpty());
        QString joined;
        for (int i = 0; i < lines.size(); ++i) {
            const QString& line = lines[i];
            EXPECT_FALSE(line.isEmpty()) << width;
            if (i + 1 < lines.size()) {
                // A line ends at a blank (the next starts a new word) or with a hyphen.
                const QString next = lines[i + 1];
                // Joins the line, a blank and the next line's first word, and looks for that in
                // the text. A line ending in "bei" before one starting with "Mood-Code-" is found
                // as "bei Mood-Code-".
                const bool atBlank = text.contains(line + QLatin1Char(' ') + next.section(QLatin1Char(' '), 0, 0));
                EXPECT_TRUE(atBlank || line.endsWith(QLatin1Char('-'))) << width << " " << line.toStdString();
            }
            joined += line;
        }
        // Nothing is lost: the lines hold every letter of the text in order.
        QString letters = text;
        // Wrapping drops blanks and adds hyphens, so both are removed from both sides before
        // comparing.
        letters.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
        joined.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
        EXPECT_EQ(joined, letters) << width;
    }
    // The word's own hyphen is the break when it fits.
    const QStringList mood = SystemNotice::linesFor(170, QStringLiteral("Mood-Code-Überprüfungsverfahren"));
    // Guards the front() below, which needs a non-empty list. Either hyphen may be the break,
    // depending on how wide the font runs.
    ASSERT_GE(mood.size(), 2);
    EXPECT_TRUE(mood.front() == QStringLiteral("Mood-") || mood.front() == QStringLiteral("Mood-Code-"))
        << mood.front().toStdString();
    EXPECT_EQ(SystemNotice::linesFor(800, text), QStringList{text});
    // A very long word costs no more than its lines.
    const QStringList many = SystemNotice::linesFor(200, QString(20000, QLatin1Char('x')));
    EXPECT_GT(many.size(), 100);
    // Leaves out the last line, which ends the word and needs no hyphen.
    for (int i = 0; i + 1 < many.size(); ++i) {
        EXPECT_TRUE(many[i].endsWith(QLatin1Char('-')));
    }
}

TEST(ScrollToBottomButtonTest, BadgeAndLabel) {
    struct Case { int count; QString badge; QString label; };
    // The badge stops at "99+" from 100 on, while the label keeps the exact count. Zero and below
    // show neither.
    const Case cases[] = {
        {0, QString(), QStringLiteral("Zum Ende springen")},
        {-1, QString(), QStringLiteral("Zum Ende springen")},
        {1, QStringLiteral("1"), QStringLiteral("Zum Ende springen, 1 ungelesen")},
        {99, QStringLiteral("99"), QStringLiteral("Zum Ende springen, 99 ungelesen")},
        {100, QStringLiteral("99+"), QStringLiteral("Zum Ende springen, 100 ungelesen")},
        {4711, QStringLiteral("99+"), QStringLiteral("Zum Ende springen, 4711 ungelesen")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScrollToBottomButton::badgeTextFor(c.count), c.badge) << c.count;
        EXPECT_EQ(ScrollToBottomButton::labelFor(c.count), c.label) << c.count;
        ScrollToBottomButton button([] {}, c.count);
        EXPECT_EQ(button.toolTip(), c.label);
        EXPECT_EQ(button.accessibleName(), c.label);
        // The badge takes up space exactly when it has text.
        EXPECT_EQ(button.badgeRect().isEmpty(), c.badge.isEmpty()) << c.count;
    }
}

TEST(ScrollToBottomButtonTest, GeometryAndTap) {
    int taps = 0;
    ScrollToBottomButton button([&] { ++taps; }, 5);
    button.show();
    EXPECT_EQ(button.buttonRect().size(), QSize(44, 44));
    const QRectF badge = button.badgeRect();
    // QRect::right() is the last pixel inside, one less than the edge that QRectF::right() gives;
    // hence the 1. With the button's left at 0 and a width of 44, right() is 43 and the badge ends
    // at 48.
    EXPECT_EQ(badge.right(), button.buttonRect().right() + 1 + 4);  // 4 beyond the right edge
    EXPECT_EQ(badge.top(), button.buttonRect().top() - 4);          // and 4 beyond the top
    EXPECT_GE(badge.width(), 20);
    const QImage img = button.grab().toImage();
    // Samples three pixels in from the badge's left edge at mid-height, to hit its fill rather
    // than the digit. rgb() sets both alphas to opaque, so only the colour counts.
    EXPECT_EQ(img.pixelColor(QPoint(qRound(badge.left()) + 3, qRound(badge.center().y()))).rgb(),
              QColor::fromRgba(colors::orange).rgb());
    QTest::mouseClick(&button, Qt::LeftButton, {}, button.buttonRect().center());
    EXPECT_EQ(taps, 1);
    // A live button has to follow a new count: the badge goes and the accessible name loses its
    // suffix.
    button.setUnreadCount(0);
    EXPECT_TRUE(button.badgeRect().isEmpty());
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Zum Ende springen"));
}
