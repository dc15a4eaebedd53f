#pragma once
// The chips of a message's reaction row: one per emoji with the number of users who chose it,
// in the order each emoji first occurs in the message's reactions, the user's own one marked.
#include <QList>
#include <QString>

#include "shared/models/message.h"

namespace brenvoly {

struct ReactionChipData {
    QString emoji;
    int count = 0;
    bool isOwn = false;
    bool operator==(const ReactionChipData&) const = default;
};

// `currentUserJid` may carry a domain or not: its user name (before the first "@") is compared.
QList<ReactionChipData> summarizeReactions(const Message& message, const QString& currentUserJid);

}  // namespace brenvoly
