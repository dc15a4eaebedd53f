#pragma once
// The two colours of the chat bubbles that the shared palette does not hold. Everything else
// the chat components draw comes from the theme (brenvoly_ui/theme/app_theme.h).
#include <QRgb>

namespace brenvoly::ui::chatcolors {

inline constexpr QRgb ownText = 0xFFFF9500;       // text and time of the user's own bubbles
inline constexpr QRgb vaporOwnFill = 0xFF0A2630;  // fill of the user's own vapor bubbles

}  // namespace brenvoly::ui::chatcolors
