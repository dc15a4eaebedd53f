#include "brenvoly_ui/chat/reaction_summary.h"

#include "shared/models/jid.h"

namespace brenvoly {

QList<ReactionChipData> summarizeReactions(const Message& message, const QString& currentUserJid) {
    QList<ReactionChipData> chips;
    const auto& meta = message.metadata();
    if (!meta || !meta->is_object()) {
        return chips;
    }
    auto reactions = meta->find("reactions");
    if (reactions == meta->end() || !reactions->is_object() || reactions->empty()) {
        return chips;
    }
    const std::string own = json::toStd(jidUserName(currentUserJid));
    QString ownEmoji;
    // The metadata object keeps its own order (ordered JSON), which decides the chip order.
    for (auto it = reactions->begin(); it != reactions->end(); ++it) {
        const QString emoji = it->is_string() ? json::fromStd(it->get<std::string>()) : json::fromStd(json::dump(*it));
        if (!currentUserJid.isEmpty() && it.key() == own) {
            ownEmoji = emoji;
        }
        auto chip = std::find_if(chips.begin(), chips.end(), [&](const ReactionChipData& c) { return c.emoji == emoji; });
        if (chip == chips.end()) {
            chips.append(ReactionChipData{emoji, 1, false});
        } else {
            ++chip->count;
        }
    }
    if (!ownEmoji.isEmpty()) {
        for (ReactionChipData& chip : chips) {
            chip.isOwn = chip.emoji == ownEmoji;
        }
    }
    return chips;
}

}  // namespace brenvoly
