/*
 * Recognises a slash command at the start of typed text, splits off its argument and, for the mute
 * command, turns that argument into a duration. parseChatCommand() drives this: it cuts the first
 * word, looks it up through kindOf() and calls dauer() for `still`. The resulting ChatCommand is a
 * plain value whose target and subject are split from the argument on request. Nothing here
 * carries a command out.
 */
#include "brenvoly_ui/chat/chat_commands.h"

#include <array>
#include <cstdint>
#include <limits>

namespace brenvoly {

namespace {

struct Word {
    const char16_t* text;
    ChatCommandKind kind;
};

// Several words may share one kind. parseChatCommand() lower-cases the typed word before the
// lookup, so an entry with a capital letter would not match. The array size has to follow the
// number of rows.
constexpr std::array<Word, 14> kWords{{
    {u"anruf", ChatCommandKind::anruf},
    {u"call", ChatCommandKind::anruf},
    {u"video", ChatCommandKind::video},
    {u"still", ChatCommandKind::still},
    {u"stumm", ChatCommandKind::still},
    {u"klopf", ChatCommandKind::klopf},
    {u"klopfen", ChatCommandKind::klopf},
    {u"suche", ChatCommandKind::suche},
    {u"such", ChatCommandKind::suche},
    {u"anheften", ChatCommandKind::anheften},
    {u"pin", ChatCommandKind::anheften},
    {u"archiv", ChatCommandKind::archiv},
    {u"hilfe", ChatCommandKind::hilfe},
    {u"help", ChatCommandKind::hilfe},
}};

std::optional<ChatCommandKind> kindOf(const QString& word) {
    for (const auto& w : kWords) {
        if (word == QStringView(w.text)) {
            return w.kind;
        }
    }
    return std::nullopt;
}

// Index of the first white space, or -1 without one. Tabs and line breaks count too, so a command
// word may be followed by a new line.
qsizetype firstSpace(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isSpace()) {
            return i;
        }
    }
    return -1;
}

QString trimmedStart(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) {
        ++i;
    }
    return text.mid(i);
}

}  // namespace

QString toString(ChatCommandKind kind) {
    // Indexed by the enum's value: the names must keep the order of ChatCommandKind, and a new
    // kind needs a name here, or the lookup reads past the end.
    static const char* const names[] = {"anruf", "video", "still", "klopf", "suche", "anheften", "archiv", "hilfe"};
    return QStringLiteral("ChatCommandKind.") + QLatin1String(names[static_cast<int>(kind)]);
}

ChatCommand::ChatCommand(ChatCommandKind kind, QString argument, std::optional<Duration> duration)
    : kind_(kind), argument_(std::move(argument)), duration_(duration) {}

QString ChatCommand::ziel() const {
    // The separator needs no blanks around it. "Anna -- Termin" has it at index 5: the target is
    // "Anna", and betreff() continues at index 7 and trims to "Termin".
    const qsizetype at = argument_.indexOf(QLatin1String("--"));
    return at < 0 ? argument_.trimmed() : argument_.left(at).trimmed();
}

QString ChatCommand::betreff() const {
    const qsizetype at = argument_.indexOf(QLatin1String("--"));
    return at < 0 ? QString() : argument_.mid(at + 2).trimmed();
}

QString ChatCommand::toString() const {
    QString duration = QStringLiteral("null");
    if (duration_) {
        const std::int64_t us = duration_->count();
        const std::int64_t hours = us / 3'600'000'000;
        // Each unit is cut down to its remainder, except hours, which run on past a day. 90
        // minutes are 5'400'000'000 µs: 1 hour, 90 % 60 = 30 minutes, so "1:30:00.000000". One day
        // gives "24:00:00.000000".
        const std::int64_t minutes = us / 60'000'000 % 60;
        const std::int64_t seconds = us / 1'000'000 % 60;
        const std::int64_t micros = us % 1'000'000;
        duration = QStringLiteral("%1:%2:%3.%4")
                       .arg(hours)
                       .arg(minutes, 2, 10, QLatin1Char('0'))
                       .arg(seconds, 2, 10, QLatin1Char('0'))
                       .arg(micros, 6, 10, QLatin1Char('0'));
    }
    // The member toString() hides the free function, hence the namespace. Passing all three texts
    // to one arg() call keeps a "%1" typed by the user from being replaced.
    return QStringLiteral("ChatCommand(%1, \"%2\", %3)").arg(brenvoly::toString(kind_), argument_, duration);
}

std::optional<ChatCommand::Duration> ChatCommand::dauer(const QString& argument) {
    const QString a = argument.trimmed().toLower();
    if (a.isEmpty() || a == QLatin1String("aus") || a == QLatin1String("off") || a == QLatin1String("0")) {
        return std::nullopt;
    }
    // One or more digits, optional white space, at most one unit letter.
    qsizetype i = 0;
    std::int64_t n = 0;
    bool overflow = false;
    // Only ASCII digits count; any other digit character ends the number and fails as an unknown
    // unit or as a missing number.
    while (i < a.size() && a[i] >= u'0' && a[i] <= u'9') {
        const int digit = a[i].unicode() - u'0';
        // After an overflow n no longer holds the number. The loop still walks over the remaining
        // digits, and the flag gives none at the end.
        if (!overflow && (__builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, digit, &n))) {
            overflow = true;
        }
        ++i;
    }
    if (i == 0) {
        return std::nullopt;
    }
    while (i < a.size() && a[i].isSpace()) {
        ++i;
    }
    std::int64_t unitMicros = 60'000'000;  // minutes without a unit
    if (i < a.size()) {
        switch (a[i].unicode()) {
            case u'm':
                break;
            case u'h':
                unitMicros = 3'600'000'000;
                break;
            case u'd':
            case u't':
                unitMicros = 86'400'000'000;
                break;
            default:
                return std::nullopt;
        }
        ++i;
    }
    // Text after the unit letter spoils the whole argument: "30min" stops at the "i" and gives
    // none, which for `still` means unmute.
    if (i != a.size()) {
        return std::nullopt;
    }
    std::int64_t micros = 0;
    // "2h" gives 2 * 3'600'000'000 = 7'200'000'000 µs. The product can overflow even when n itself
    // fitted.
    if (overflow || __builtin_mul_overflow(n, unitMicros, &micros)) {
        return std::nullopt;  // no duration this long exists
    }
    return Duration(micros);
}

std::optional<ChatCommand> parseChatCommand(const QString& text) {
    const QString t = trimmedStart(text);
    if (!t.startsWith(u'/') || t.startsWith(QLatin1String("//"))) {
        return std::nullopt;
    }
    const QString rest = t.mid(1);
    // For "/still 2h" the rest is "still 2h" and the space is at 5, so the word is "still" and the
    // argument "2h". A lone "/" or "/ still" gives an empty word, which no table entry matches.
    const qsizetype space = firstSpace(rest);
    const QString word = (space < 0 ? rest : rest.left(space)).toLower();
    const QString argument = space < 0 ? QString() : rest.mid(space + 1).trimmed();
    const auto kind = kindOf(word);
    if (!kind) {
        return std::nullopt;
    }
    // Other kinds leave the duration empty, so it has a meaning only together with `still`.
    return ChatCommand(*kind, argument, *kind == ChatCommandKind::still ? ChatCommand::dauer(argument) : std::nullopt);
}

const QStringList& chatCommandHelpLines() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const QStringList lines = [] {
        constexpr qsizetype kSyntaxWidth = 28;
        const std::pair<const char16_t*, const char16_t*> rows[] = {
            {u"/anruf [name] [-- betreff]", u"Sprachanruf, Betreff steht im Klingelbild"},
            {u"/video [name] [-- betreff]", u"Videoanruf"},
            {u"/still 30m | 2h | 1d | aus", u"diesen Chat stummschalten"},
            {u"/klopf", u"einmal am Tag durch \"stumm\" hindurch"},
            {u"/suche <text>", u"über alle Geräte, nicht nur dieses"},
            {u"/anheften", u"oben festhalten"},
            {u"/archiv", u"ins Archiv oder zurück"},
            {u"/hilfe", u"diese Liste"},
        };
        QStringList out;
        for (const auto& [syntax, description] : rows) {
            // leftJustified() pads but does not cut. The longest syntax has 26 characters; one of
            // 28 or more would run straight into its description.
            out << QString::fromUtf16(syntax).leftJustified(kSyntaxWidth) + QString::fromUtf16(description);
        }
        return out;
    }();
    return lines;
}

}  // namespace brenvoly
