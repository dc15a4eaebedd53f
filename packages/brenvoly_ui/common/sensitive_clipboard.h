#pragma once
// Puts a secret (a recovery code) on the system clipboard and takes it off again after a while,
// if the clipboard still holds it then. The clearing does not depend on the widget that copied:
// it happens even when the screen is gone by then. Copying the same text again restarts the wait.
#include <QString>
#include <chrono>

namespace brenvoly::ui {

class SensitiveClipboard {
public:
    static constexpr std::chrono::milliseconds kDefaultClearDelay{60000};

    // Writes `text` and schedules its removal after `clearAfter`. False when the clipboard is
    // not available or did not take the text.
    static bool copy(const QString& text, std::chrono::milliseconds clearAfter = kDefaultClearDelay);
    // Whether a removal is still waiting.
    static bool clearPending();
};

}  // namespace brenvoly::ui
