/*
 * Runs a requested call from a zero timer, clearing the flag first so it may request again.
 */
#include "brenvoly_ui/common/once_per_turn.h"

#include <QTimer>

namespace brenvoly::ui {

void OncePerTurn::request() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, owner_, [this] {
        if (!pending_) return;
        pending_ = false;
        call_();
    });
}

}  // namespace brenvoly::ui
