/*
 * Checks how a typed chat line becomes a command and how commands are turned back into text.
 * Tables with exact results cover the command words, the split of the argument and the duration
 * forms; a random test then checks general rules on texts nobody listed. Durations are tested
 * directly through dauer() and again through the parser, which fills them in for `still`. The last
 * tests pin the debug text and the help lines, whose order is tied to the enum.
 */
#include "brenvoly_ui/chat/chat_commands.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace brenvoly {
namespace {

using namespace std::chrono;
using Duration = ChatCommand::Duration;

// Gives failure messages a readable result, including the case where nothing was parsed.
std::string describe(const std::optional<ChatCommand>& c) {
    return c ? c->toString().toStdString() : std::string("none");
}

TEST(ParseChatCommand, EdgeCaseTable) {
    struct Case {
        QString typed;
        std::optional<ChatCommandKind> kind;  // none: not a command
        QString argument;
        QString ziel;
        QString betreff;
        std::optional<Duration> duration;
    };
    const auto K = [](ChatCommandKind k) { return std::optional<ChatCommandKind>(k); };
    // In the first row the outer spaces go, "Anruf" matches regardless of case, and the rest, "Max
    // -- Kino?", is split at the first "--" into "Max" and "Kino?". Later "--" stay in the second
    // part, so "a -- b -- c" gives "b -- c". The word must match as a whole ("/anrufen" is no
    // command) and may end at a tab or line break. Spaces inside the argument are kept, as in
    // "Küche  Bad".
    const std::vector<Case> cases = {
        {"  /Anruf  Max -- Kino?", K(ChatCommandKind::anruf), "Max -- Kino?", "Max", "Kino?", {}},
        {"/anruf", K(ChatCommandKind::anruf), "", "", "", {}},
        {"/anruf --", K(ChatCommandKind::anruf), "--", "", "", {}},
        {"/anruf a -- b -- c", K(ChatCommandKind::anruf), "a -- b -- c", "a", "b -- c", {}},
        {"/anruf Max--Kino", K(ChatCommandKind::anruf), "Max--Kino", "Max", "Kino", {}},
        {"/anruf   Max   ", K(ChatCommandKind::anruf), "Max", "Max", "", {}},
        {"/call max", K(ChatCommandKind::anruf), "max", "max", "", {}},
        {"//anruf", {}, {}, {}, {}, {}},
        {"hallo /anruf", {}, {}, {}, {}, {}},
        {"/", {}, {}, {}, {}, {}},
        {"/ anruf", {}, {}, {}, {}, {}},
        {"", {}, {}, {}, {}, {}},
        {"   ", {}, {}, {}, {}, {}},
        {"/unbekannt", {}, {}, {}, {}, {}},
        {"/anrufen", {}, {}, {}, {}, {}},
        {"/HELP", K(ChatCommandKind::hilfe), "", "", "", {}},
        {"/hilfe egal", K(ChatCommandKind::hilfe), "egal", "egal", "", {}},
        {"/video Max", K(ChatCommandKind::video), "Max", "Max", "", {}},
        {"/VIDEO Max -- Überraschung 🎉", K(ChatCommandKind::video), "Max -- Überraschung 🎉", "Max", "Überraschung 🎉", {}},
        {"/klopfen", K(ChatCommandKind::klopf), "", "", "", {}},
        {"/Klopf anna", K(ChatCommandKind::klopf), "anna", "anna", "", {}},
        {"/suche\nwohnung", K(ChatCommandKind::suche), "wohnung", "wohnung", "", {}},
        {"/such\tKüche  Bad ", K(ChatCommandKind::suche), "Küche  Bad", "Küche  Bad", "", {}},
        {"/pin", K(ChatCommandKind::anheften), "", "", "", {}},
        {"/anheften max", K(ChatCommandKind::anheften), "max", "max", "", {}},
        {"/Archiv", K(ChatCommandKind::archiv), "", "", "", {}},
        {"\t/still 2h", K(ChatCommandKind::still), "2h", "2h", "", hours(2)},
        {"/stumm 3D", K(ChatCommandKind::still), "3D", "3D", "", hours(72)},
        {"/still", K(ChatCommandKind::still), "", "", "", {}},
    };
    for (const auto& c : cases) {
        const auto parsed = parseChatCommand(c.typed);
        const std::string name = "typed: [" + c.typed.toStdString() + "] got " + describe(parsed);
        // Must stop the test on a mismatch: the lines below dereference both optionals, which is
        // valid only when they agree on having a value. For rows without a command the other
        // columns are not looked at.
        ASSERT_EQ(parsed.has_value(), c.kind.has_value()) << name;
        if (!parsed) {
            continue;
        }
        EXPECT_EQ(parsed->kind(), *c.kind) << name;
        EXPECT_EQ(parsed->argument(), c.argument) << name;
        EXPECT_EQ(parsed->ziel(), c.ziel) << name;
        EXPECT_EQ(parsed->betreff(), c.betreff) << name;
        EXPECT_EQ(parsed->duration(), c.duration) << name;
    }
}

TEST(ParseChatCommand, EveryWordOfEveryKind) {
    const std::vector<std::pair<QString, ChatCommandKind>> words = {
        {"anruf", ChatCommandKind::anruf},   {"call", ChatCommandKind::anruf},      {"video", ChatCommandKind::video},
        {"still", ChatCommandKind::still},   {"stumm", ChatCommandKind::still},     {"klopf", ChatCommandKind::klopf},
        {"klopfen", ChatCommandKind::klopf}, {"suche", ChatCommandKind::suche},     {"such", ChatCommandKind::suche},
        {"anheften", ChatCommandKind::anheften}, {"pin", ChatCommandKind::anheften}, {"archiv", ChatCommandKind::archiv},
        {"hilfe", ChatCommandKind::hilfe},   {"help", ChatCommandKind::hilfe},
    };
    for (const auto& [word, kind] : words) {
        // Tries the 14 words in three forms: bare, in capitals, and with surrounding spaces plus
        // an argument, 42 lines in all.
        for (const QString& typed : {"/" + word, "/" + word.toUpper(), "  /" + word + "  x  "}) {
            const auto parsed = parseChatCommand(typed);
            ASSERT_TRUE(parsed.has_value()) << typed.toStdString();
            EXPECT_EQ(parsed->kind(), kind) << typed.toStdString();
            // Other kinds must not carry a duration, whatever the argument. `still` is left out
            // here because its durations have tables of their own.
            if (kind != ChatCommandKind::still) {
                EXPECT_FALSE(parsed->duration().has_value()) << typed.toStdString();
            }
        }
    }
}

// Every duration form, the unmute words and the numbers too large for a duration.
TEST(ChatCommandDauer, Table) {
    // A number without a unit means minutes, and both "d" and "t" mean days. A lone "0" unmutes
    // like "aus" and so gives no duration, while "0m" and "00" are durations of zero. On the
    // limit: 153722867280 minutes are 9223372036800000000 microseconds, just below the 64-bit
    // maximum of 9223372036854775807; one more minute adds 60000000 and passes it.
    const std::vector<std::pair<QString, std::optional<Duration>>> cases = {
        {"30m", minutes(30)},
        {"30", minutes(30)},
        {"30M", minutes(30)},
        {"2h", hours(2)},
        {"2H", hours(2)},
        {"1d", hours(24)},
        {"1t", hours(24)},
        {"1 d", hours(24)},
        {"1T", hours(24)},
        {"15 m", minutes(15)},
        {"15\tm", minutes(15)},
        {"  45  ", minutes(45)},
        {"0m", minutes(0)},
        {"00", minutes(0)},
        {"0h", hours(0)},
        {"007h", hours(7)},
        {"0", std::nullopt},
        {" 0 ", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"aus", std::nullopt},
        {"AUS", std::nullopt},
        {"off", std::nullopt},
        {"15 min", std::nullopt},
        {"1w", std::nullopt},
        {"zwei", std::nullopt},
        {"2hm", std::nullopt},
        {"h", std::nullopt},
        {"-5m", std::nullopt},
        {"+5m", std::nullopt},
        {"1.5h", std::nullopt},
        {"5 m x", std::nullopt},
        {"\u0663m", std::nullopt},  // an Arabic-Indic digit is not a decimal digit here
        // The largest counts that still fit 64-bit microseconds, and one more.
        {"153722867280", minutes(153722867280)},
        {"153722867281", std::nullopt},
        {"2562047788h", hours(2562047788)},
        {"2562047789h", std::nullopt},
        {"106751991d", hours(24LL * 106751991)},
        {"106751992d", std::nullopt},
        {"9223372036854775807", std::nullopt},
        {"9223372036854775808m", std::nullopt},
        {"99999999999999999999999999999999999999d", std::nullopt},
        {QString(5000, u'9'), std::nullopt},
    };
    for (const auto& [argument, expected] : cases) {
        // The argument is cut to 60 characters in the message because one case is 5000 digits
        // long.
        EXPECT_EQ(ChatCommand::dauer(argument), expected) << argument.left(60).toStdString();
    }
    // Through the parser as typed.
    EXPECT_EQ(parseChatCommand("/still 0m")->duration(), minutes(0));
    // The line is still a command, just without a duration. Unmuting and a number that is too
    // large give the same empty result here, so telling them apart takes the argument text.
    EXPECT_EQ(parseChatCommand("/still 0")->duration(), std::nullopt);
    EXPECT_EQ(parseChatCommand("/still 99999999999999999999999h")->duration(), std::nullopt);
}

// Any typed text: a command only after one leading slash, its argument trimmed, a duration only
// for `still`.
TEST(ParseChatCommand, AnyTextKeepsTheRules) {
    // The pieces are chosen to collide: single and double slashes, separators, units, a number too
    // large for hours or days, and characters outside ASCII. The no-break space is there because
    // QString::trimmed() removes it as well.
    const QStringList pieces = {"/", "//", " ", "\t", "\n", "still", "Anruf", "--", "9", "99999999999", "h", "d", "m",
                                "x", "ä", "\U0001F600", "\u00A0", "help", "aus"};
    // The fixed seed gives the same 5000 texts on each run, so a failure can be repeated.
    std::mt19937 random(1216);
    for (int i = 0; i < 5000; ++i) {
        QString text;
        // Zero to seven pieces; zero gives the empty text.
        const int n = static_cast<int>(random() % 8);
        for (int k = 0; k < n; ++k) {
            text += pieces[static_cast<int>(random() % pieces.size())];
        }
        const auto parsed = parseChatCommand(text);
        // The test states what must hold for a parsed command, not which texts have to parse, so
        // the others are skipped.
        if (!parsed) {
            continue;
        }
        const QString start = text.trimmed();
        EXPECT_TRUE(start.startsWith(u'/') && !start.startsWith(QStringLiteral("//"))) << text.toStdString();
        // Text that equals its own trimmed form has no whitespace left at either end.
        EXPECT_EQ(parsed->argument(), parsed->argument().trimmed()) << text.toStdString();
        EXPECT_EQ(parsed->ziel(), parsed->ziel().trimmed()) << text.toStdString();
        EXPECT_EQ(parsed->betreff(), parsed->betreff().trimmed()) << text.toStdString();
        if (parsed->kind() != ChatCommandKind::still) {
            EXPECT_FALSE(parsed->duration().has_value()) << text.toStdString();
        } else if (parsed->duration()) {
            // A product that wrapped around in 64 bits could come out negative, for instance from
            // "99999999999h", which is far above the largest hour count.
            EXPECT_GE(parsed->duration()->count(), 0) << text.toStdString();
        }
    }
}

TEST(ChatCommandText, Forms) {
    EXPECT_EQ(toString(ChatCommandKind::anheften).toStdString(), "ChatCommandKind.anheften");
    EXPECT_EQ(parseChatCommand("/still 30m")->toString().toStdString(),
              "ChatCommand(ChatCommandKind.still, \"30m\", 0:30:00.000000)");
    // Hours are not carried over into days, so two days read as 48:00:00.
    EXPECT_EQ(parseChatCommand("/still 2d")->toString().toStdString(),
              "ChatCommand(ChatCommandKind.still, \"2d\", 48:00:00.000000)");
    EXPECT_EQ(parseChatCommand("/still aus")->toString().toStdString(),
              "ChatCommand(ChatCommandKind.still, \"aus\", null)");
    EXPECT_EQ(parseChatCommand("/anruf Max -- Kino?")->toString().toStdString(),
              "ChatCommand(ChatCommandKind.anruf, \"Max -- Kino?\", null)");
    // Built directly from microseconds: 3723000045 are 3723 seconds and 45 microseconds, that is 1
    // hour, 2 minutes, 3 seconds and .000045.
    EXPECT_EQ(ChatCommand(ChatCommandKind::still, "x", Duration(3'723'000'045)).toString().toStdString(),
              "ChatCommand(ChatCommandKind.still, \"x\", 1:02:03.000045)");
}

TEST(ChatCommandHelp, ExactLines) {
    const QStringList expected = {
        "/anruf [name] [-- betreff]  Sprachanruf, Betreff steht im Klingelbild",
        "/video [name] [-- betreff]  Videoanruf",
        "/still 30m | 2h | 1d | aus  diesen Chat stummschalten",
        "/klopf                      einmal am Tag durch \"stumm\" hindurch",
        "/suche <text>               über alle Geräte, nicht nur dieses",
        "/anheften                   oben festhalten",
        "/archiv                     ins Archiv oder zurück",
        "/hilfe                      diese Liste",
    };
    const QStringList& lines = chatCommandHelpLines();
    // Asserted before the loop, which uses the same index for both lists.
    ASSERT_EQ(lines.size(), expected.size());
    for (int i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], expected[i]) << i;
        // The longest syntax part, "/anruf [name] [-- betreff]", has 26 characters and fills
        // columns 0 to 25. Two spaces follow in 26 and 27, so the description begins in column 28.
        // As the next check requires a space in 27, this one comes down to column 28 not being a
        // space.
        EXPECT_FALSE(lines[i][27].isSpace() && lines[i][28].isSpace()) << i;
        EXPECT_TRUE(lines[i][26].isSpace() && lines[i][27].isSpace()) << i;  // descriptions start in column 28
        // The line of each kind, in kind order, starts with its command.
        const QString kind = toString(static_cast<ChatCommandKind>(i)).mid(QStringLiteral("ChatCommandKind.").size());
        // The line index is cast to the enum, so a new or moved kind needs its help line at the
        // same position. The trailing space makes the whole command word match, not just its
        // beginning.
        EXPECT_TRUE(lines[i].startsWith("/" + kind + " ")) << i;
    }
}

}  // namespace
}  // namespace brenvoly
