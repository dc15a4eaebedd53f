#pragma once
// The sheets of a long press on a message: the actions sheet ("Antworten", "Reaktion",
// "Kopieren", "Weiterleiten", "Löschen", the same for every message) and the reaction picker
// with the four quick reactions. Each choice closes the sheet first; the caller then acts.
#include <QWidget>
#include <optional>
#include <qcoro/qcorotask.h>

#include "shared/models/signal_reaction.h"

namespace brenvoly {

class MessageActionsSheet {
public:
    enum class Entry { reply, react, copy, forward, remove };

    // The labels in the order shown.
    static QStringList entryLabels();
    // Opens the actions sheet over the window of `anchor`; none when it was dismissed.
    static QCoro::Task<std::optional<Entry>> show(QWidget* anchor);
    // Opens the reaction picker; none when it was dismissed.
    static QCoro::Task<std::optional<SignalReaction>> showReactionPicker(QWidget* anchor);
};

}  // namespace brenvoly
