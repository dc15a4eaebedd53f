#pragma once
// The opaque card that holds the rows of one screen section (settings, profile).
#include <QMargins>
#include <QWidget>
#include <optional>

namespace brenvoly {

// `child` inside an opaque panel (surface 0xFF1A1A1A, corner radius 12, the panel's default
// border, no glow, no inner padding); `margin` is the space around the card.
QWidget* buildTerminalCard(QWidget* child, std::optional<QMargins> margin = std::nullopt);

}  // namespace brenvoly
