// The chat panel's peer dialogs on their own: the profile's trust values, the search result's
// texts (only the start of a hit of any length), and the report dialog's rules (no blank reason,
// at most 1000 characters, no sending without a connection).
#include <QAccessible>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

#include "brenvoly_ui/common/clamped_label.h"
#include "brenvoly_ui/common/modal_overlay.h"
#include "desktop/ui/peer_dialogs.h"
#include "shared/util/bounded_text.h"
#include "support/hostile_texts.h"
#include "support/task_wait.h"
#include "support/ui/layout_rules.h"
#include "support/wait_until.h"

namespace brenvoly {
namespace {

using testing::waitUntil;

TEST(PeerDialogs, TrustValuesFollowTheCachedProfile) {
    struct Row {
        std::optional<std::int64_t> level;
        bool profile;
        QString emoji;
    };
    const QList<Row> rows{{std::nullopt, false, QStringLiteral("🌱")}, {0, true, QStringLiteral("🌱")},
                          {1, true, QStringLiteral("🌱")},           {2, true, QStringLiteral("🌿")},
                          {3, true, QStringLiteral("🌳")},           {5, true, QStringLiteral("🌳")}};
    for (const Row& row : rows) {
        std::optional<UserProfile> p;
        if (row.profile) {
            p = UserProfile{};
            p->trustLevel = row.level;
            p->trustLabel = QStringLiteral("Gewachsen");
        }
        const PeerDialogs::ProfileValues v = PeerDialogs::profileValues(p);
        EXPECT_EQ(v.emoji, row.emoji) << row.level.value_or(-1);
        EXPECT_EQ(v.label, row.profile ? QStringLiteral("Gewachsen") : QStringLiteral("Neu"));
    }
    const PeerDialogs::ProfileValues none = PeerDialogs::profileValues(std::nullopt);
    EXPECT_EQ(none.level, 0);
    EXPECT_FALSE(none.moodSongLabel.has_value());
    EXPECT_TRUE(none.interests.isEmpty());
}

// Every part of the profile dialog has a place of its own inside the dialog: the name lies
// under the avatar, not on it, with a short name and with one that wraps, with and without the
// mood song and the interests.
TEST(PeerDialogs, ProfilePartsLieOneUnderTheOther) {
    UserProfile full;
    full.trustLevel = 3;
    full.trustLabel = QStringLiteral("Verwurzelt");
    full.moodSongLabel = QStringLiteral("Die Ärzte – Schrei nach Liebe");
    full.interests = {QStringLiteral("Segeln ⛵"), QStringLiteral("Kaffee"), QStringLiteral("Brettspiele"),
                      QStringLiteral("Fotografie 📷"), QStringLiteral("Küstenwandern")};
    const std::optional<UserProfile> profiles[] = {full, std::nullopt};
    const QString names[] = {QStringLiteral("jörg"), QStringLiteral("Maximiliane Müller-Lüdenscheidt von Ostfriesland")};
    for (const auto& profile : profiles) {
        for (const QString& name : names) {
            SCOPED_TRACE(QStringLiteral("%1, profile %2").arg(name).arg(profile.has_value()).toStdString());
            QWidget window;
            window.resize(560, 760);
            window.show();
            bool closed = false;
            auto run = [&]() -> QCoro::Task<void> {
                co_await PeerDialogs::showUserProfile(&window, name, true, name + QStringLiteral("@brenvoly.de"),
                                                      PeerDialogs::profileValues(profile));
                closed = true;
            };
            QCoro::Task<void> task = run();
            QFrame* frame = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (frame = window.findChild<QFrame*>(QStringLiteral("userProfileDialog"))); }));
            QCoreApplication::processEvents();
            QList<const QWidget*> parts;
            for (QWidget* w : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (!w->isVisible()) continue;
                parts << w;
                EXPECT_TRUE(frame->rect().contains(w->geometry())) << w->metaObject()->className();
            }
            EXPECT_GE(parts.size(), 7);
            EXPECT_TRUE(testing::noneOverlap(parts));
            EXPECT_NEAR(frame->geometry().center().x(), window.rect().center().x(), 1);
            for (ui::ModalOverlay* o : ui::ModalOverlay::openOverlays(&window)) o->done(false);
            ASSERT_TRUE(waitUntil([&] { return closed; }));
        }
    }
}

// A profile holds any number of interests: the dialog shows the first ones as chips and how many
// more there are, in words that screen readers read too; its widgets stay as few whatever the
// number.
TEST(PeerDialogs, ProfileShowsTheFirstInterestsAndHowManyMore) {
    struct Case {
        int interests;
        int chips;
        const char* more;        // the line under the chips, none when every interest shows
        const char* moreSpoken;  // what screen readers read for it
    };
    const Case cases[] = {
        {5, 5, nullptr, nullptr},
        {6, 6, nullptr, nullptr},
        {7, 6, "+ 1 weiteres", "1 weiteres Interesse"},
        {10000, 6, "+ 9.994 weitere", "9.994 weitere Interessen"},
    };
    QWidget window;
    window.resize(560, 760);
    window.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interests);
        UserProfile profile;
        for (int i = 0; i < c.interests; ++i) profile.interests << QStringLiteral("Interesse %1").arg(i);
        const PeerDialogs::ProfileValues values = PeerDialogs::profileValues(profile);
        EXPECT_EQ(values.interestCount, c.interests);
        bool closed = false;
        auto run = [&]() -> QCoro::Task<void> {
            co_await PeerDialogs::showUserProfile(&window, QStringLiteral("jörg"), true, QStringLiteral("jörg@brenvoly.de"), values);
            closed = true;
        };
        QCoro::Task<void> task = run();
        // The dialog of this case (the one of the case before may not be gone yet).
        QFrame* frame = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (QFrame* f : window.findChildren<QFrame*>(QStringLiteral("userProfileDialog"))) {
                if (f->isVisible()) frame = f;
            }
            return frame != nullptr;
        }));
        QCoreApplication::processEvents();
        const QList<QLabel*> chips = frame->findChildren<QLabel*>(QStringLiteral("interestChip"));
        ASSERT_EQ(chips.size(), c.chips);
        EXPECT_EQ(chips.first()->text(), QStringLiteral("Interesse 0"));
        EXPECT_EQ(chips.last()->text(), QStringLiteral("Interesse %1").arg(c.chips - 1));
        EXPECT_LT(frame->findChildren<QWidget*>().size(), 60);
        auto* more = frame->findChild<QLabel*>(QStringLiteral("interestsMore"));
        if (!c.more) {
            EXPECT_EQ(more, nullptr);
        } else {
            ASSERT_NE(more, nullptr);
            EXPECT_TRUE(more->isVisible());
            EXPECT_EQ(more->text(), QString::fromUtf8(c.more));
            QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(more);
            ASSERT_NE(spoken, nullptr);
            EXPECT_EQ(spoken->text(QAccessible::Name), QString::fromUtf8(c.moreSpoken));
            EXPECT_TRUE(frame->rect().contains(more->geometry().translated(more->parentWidget()->mapTo(frame, QPoint(0, 0)))));
        }
        // Tab still goes on from the interests to "OK" and "Nutzer melden".
        QPushButton* ok = nullptr;
        for (QPushButton* b : frame->findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("OK")) ok = b;
        }
        ASSERT_NE(ok, nullptr);
        ok->setFocus();
        QTest::keyClick(ok, Qt::Key_Tab);
        // Another widget with the focus fails this case only; the dialog is closed all the same.
        const QWidget* focused = QApplication::focusWidget();
        const auto* button = qobject_cast<const QPushButton*>(focused);
        EXPECT_EQ(button ? button->text() : QString(), QStringLiteral("Nutzer melden"))
            << (focused ? focused->metaObject()->className() : "no widget") << " has the focus";
        for (ui::ModalOverlay* o : ui::ModalOverlay::openOverlays(&window)) o->done(false);
        ASSERT_TRUE(waitUntil([&] { return closed && !frame->isVisible(); }));
    }
}

TEST(PeerDialogs, SearchTextsAndDates) {
    const QDateTime march5 = QDateTime(QDate(2024, 3, 5), QTime(12, 0), QTimeZone::systemTimeZone()).toUTC();
    EXPECT_EQ(PeerDialogs::hitDate(march5), QStringLiteral("5.3.2024"));
    EXPECT_EQ(PeerDialogs::searchTitle(QStringLiteral("wohnung"), 0), QStringLiteral("Nichts gefunden"));
    EXPECT_EQ(PeerDialogs::searchTitle(QStringLiteral("Wohnung  Park"), 12), QStringLiteral("12 Treffer für „Wohnung  Park\""));
    // A search text of any length: the title holds its start.
    const QString huge = testing::mebibyteWord();
    EXPECT_EQ(PeerDialogs::searchTitle(huge, 3),
              QStringLiteral("3 Treffer für „") + huge.left(PeerDialogs::kTitleQueryMaxUnits) + QChar(0x2026) + QLatin1Char('"'));
}

class ReportDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(800, 600);
        window.show();
    }
    QPushButton* button(const QString& text) {
        for (ui::ModalOverlay* o : ui::ModalOverlay::openOverlays(&window)) {
            for (QPushButton* b : o->findChildren<QPushButton*>()) {
                if (b->text() == text) return b;
            }
        }
        return nullptr;
    }
    QWidget window;
};

TEST_F(ReportDialogTest, BlankReasonOrNoConnectionKeepsItOpenAndTheInputStopsAt1000) {
    bool connected = false;
    std::optional<QString> result;
    bool finished = false;
    auto run = [&]() -> QCoro::Task<void> {
        result = co_await PeerDialogs::showReportDialog(&window, QStringLiteral("jörg"), [&] { return connected; });
        finished = true;
    };
    {
        // The dialog's task runs while it is held here.
        QCoro::Task<void> task = run();
        ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("Melden")) != nullptr; }));
        auto* input = window.findChild<QPlainTextEdit*>(QStringLiteral("reportReason"));
        ASSERT_NE(input, nullptr);
        input->setPlainText(QStringLiteral("   \n  "));
        button(QStringLiteral("Melden"))->click();
        QCoreApplication::processEvents();
        EXPECT_FALSE(finished);
        input->setPlainText(QString(1200, QLatin1Char('x')));
        EXPECT_EQ(input->toPlainText().size(), 1000);
        // Cut before a surrogate pair, never inside it.
        input->setPlainText(QString(999, QLatin1Char('x')) + QStringLiteral("😀"));
        EXPECT_EQ(input->toPlainText().size(), 999);
        input->setPlainText(QStringLiteral("  Beleidigungen im Chat  "));
        button(QStringLiteral("Melden"))->click();
        QCoreApplication::processEvents();
        EXPECT_FALSE(finished);  // no connection: nothing happens
        connected = true;
        button(QStringLiteral("Melden"))->click();
        ASSERT_TRUE(waitUntil([&] { return finished; }));
        EXPECT_EQ(result, QStringLiteral("Beleidigungen im Chat"));
    }
}

// The result dialog shows each hit as the start of its text (three lines at most, the last cut
// with "…"), the sender cut to its room, and the start of the search text in its title, whatever
// their length: every text stays inside the dialog.
class SearchResultDialogTest : public ReportDialogTest {};

TEST_F(SearchResultDialogTest, ShowsTheStartOfEveryHitAndOfTheSearchText) {
    const QDateTime t = QDateTime::currentDateTimeUtc();
    QList<SearchHit> hits;
    QStringList names;
    for (const testing::HostileText& h : testing::hostileTexts()) {
        hits.append(SearchHit{h.text, t, h.text, true});
        names << QString::fromLatin1(h.name);
    }
    hits.append(SearchHit{QStringLiteral("jörg"), t, QStringLiteral("Die Wohnung am Park ist noch frei"), false});
    names << QStringLiteral("short");
    const QString query = QStringLiteral("<b>wohnung</b> ") + testing::mebibyteWord();
    bool finished = false;
    auto run = [&]() -> QCoro::Task<void> {
        co_await PeerDialogs::showSearchResults(&window, query, hits);
        finished = true;
    };
    QCoro::Task<void> task = run();
    QLabel* title = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        title = window.findChild<QLabel*>(QStringLiteral("searchResultTitle"));
        return title && title->isVisible();
    }));
    QCoreApplication::processEvents();
    auto* dialog = window.findChild<QWidget*>(QStringLiteral("searchResultDialog"));
    ASSERT_NE(dialog, nullptr);
    auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("searchResultScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(dialog->rect().contains(QRect(scroll->mapTo(dialog, QPoint(0, 0)), scroll->size())));
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    // The title: the count and the start of the query, in at most two lines.
    auto* clampedTitle = qobject_cast<ui::ClampedLabel*>(title);
    ASSERT_NE(clampedTitle, nullptr);
    const QString titleShown = clampedTitle->shownText();
    EXPECT_TRUE(QString(titleShown).replace(QLatin1Char('\n'), QLatin1Char(' ')).startsWith(QStringLiteral("7 Treffer für „<b>wohnung</b> Donau")))
        << titleShown.toStdString();
    EXPECT_LE(titleShown.count(QLatin1Char('\n')), 1);
    EXPECT_LE(titleShown.size(), 20 + PeerDialogs::kTitleQueryMaxUnits);

    const QList<ui::ClampedLabel*> texts = window.findChildren<ui::ClampedLabel*>(QStringLiteral("searchHitText"));
    const QList<ui::ClampedLabel*> senders = window.findChildren<ui::ClampedLabel*>(QStringLiteral("searchHitSender"));
    ASSERT_EQ(texts.size(), hits.size());
    ASSERT_EQ(senders.size(), hits.size());
    for (qsizetype i = 0; i < hits.size(); ++i) {
        const QString& whole = hits.at(i).text;
        SCOPED_TRACE(names.at(i).toStdString());
        const QString shown = texts.at(i)->shownText();
        // Only the start of the text was ever laid out.
        EXPECT_LE(texts.at(i)->boundedText().size(), PeerDialogs::kHitTextLines * kShownLineMaxUnits + 1);
        EXPECT_LE(shown.count(QLatin1Char('\n')), PeerDialogs::kHitTextLines - 1);
        if (whole.size() > 1000) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.right(20).toStdString();
        } else {
            EXPECT_EQ(shown, whole);
        }
        // What it shows is the text's start (its lines, without their breaks).
        const QString firstLine = shown.section(QLatin1Char('\n'), 0, 0);
        EXPECT_TRUE(whole.startsWith(firstLine.endsWith(QChar(0x2026)) ? firstLine.chopped(1) : firstLine));
        // The sender is one line, cut to the room it has.
        const QString sender = senders.at(i)->shownText();
        EXPECT_FALSE(sender.contains(QLatin1Char('\n')));
        EXPECT_LE(sender.size(), kShownLineMaxUnits + 1);
        // Within the list's width (the list scrolls up and down only).
        for (QWidget* w : {static_cast<QWidget*>(texts.at(i)), static_cast<QWidget*>(senders.at(i))}) {
            const int left = w->mapTo(scroll->viewport(), QPoint(0, 0)).x();
            EXPECT_GE(left, 0) << w->objectName().toStdString();
            EXPECT_LE(left + w->width(), scroll->viewport()->width()) << w->objectName().toStdString();
            EXPECT_LE(w->fontMetrics().horizontalAdvance(w == texts.at(i) ? shown.section('\n', 0, 0) : sender), w->width());
            // Clear of the focus ring the list draws at its edge.
            const QRect inList(w->mapTo(scroll->widget(), QPoint(0, 0)), w->size());
            EXPECT_GE(inList.left(), 8) << w->objectName().toStdString();
            EXPECT_LE(inList.right(), scroll->widget()->width() - 8) << w->objectName().toStdString();
        }
    }
    // The last line ends above the ring's bottom edge.
    const QRect lastText(texts.last()->mapTo(scroll->widget(), QPoint(0, 0)), texts.last()->size());
    EXPECT_LE(lastText.bottom(), scroll->widget()->height() - 8);
    for (ui::ModalOverlay* o : ui::ModalOverlay::openOverlays(&window)) o->done(QVariant());
    ASSERT_TRUE(waitUntil([&] { return finished; }));
}

}  // namespace
}  // namespace brenvoly
