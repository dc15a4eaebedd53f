#pragma once
// Slash commands typed into the chat composer: "/still 2h" mutes the chat for two hours. The
// chat panel runs every text it is handed through parseChatCommand; a command is executed by the
// panel and never sent, anything else is sent as text ("//" starts an ordinary message).
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace brenvoly {

// In help-line order.
enum class ChatCommandKind { anruf, video, still, klopf, suche, anheften, archiv, hilfe };

// "ChatCommandKind.anruf", ...
QString toString(ChatCommandKind kind);

class ChatCommand {
public:
    using Duration = std::chrono::microseconds;

    ChatCommand(ChatCommandKind kind, QString argument, std::optional<Duration> duration = std::nullopt);

    ChatCommandKind kind() const { return kind_; }
    // Everything after the command word, trimmed, case kept; empty when there is nothing.
    const QString& argument() const { return argument_; }
    // Only for `still`: the mute duration; none means unmute.
    const std::optional<Duration>& duration() const { return duration_; }

    // The target: the argument before the first "--", trimmed (the whole argument without one).
    QString ziel() const;
    // The subject: the argument after the first "--", trimmed (empty without one).
    QString betreff() const;

    // ChatCommand(ChatCommandKind.still, "2h", 2:00:00.000000); "null" without a duration.
    QString toString() const;

    // The mute duration of a `still` argument: "30m" and "30" are minutes, "2h" hours, "1d" and
    // "1t" days (case and white space before the unit do not matter). None, meaning unmute, for
    // an empty argument, "aus", "off", "0", anything else not of that form, and a number too
    // large for the duration.
    static std::optional<Duration> dauer(const QString& argument);

    bool operator==(const ChatCommand&) const = default;

private:
    ChatCommandKind kind_;
    QString argument_;
    std::optional<Duration> duration_;
};

// The command in `text`, or none when the text is not a command.
std::optional<ChatCommand> parseChatCommand(const QString& text);

// One line per kind: the syntax padded to 28 characters, then the description.
const QStringList& chatCommandHelpLines();

}  // namespace brenvoly
