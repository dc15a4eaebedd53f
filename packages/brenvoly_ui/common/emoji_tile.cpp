#include "brenvoly_ui/common/emoji_tile.h"

#include "brenvoly_ui/theme/app_theme.h"

namespace brenvoly::ui {

EmojiTile::EmojiTile(const QString& emoji, const Look& look, QWidget* parent) : QPushButton(emoji, parent) {
    setFixedSize(look.size, look.size);
    setFont(AppTheme::baseFont(look.emojiSize));
    setAccessibleName(emoji);
    // The emoji is laid out in the box inside padding and border; with the filled buttons'
    // padding a 48 px tile has no room left, and Qt squeezes the colour emoji to a sliver.
    setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: %3px; padding: 0px; }")
                      .arg(look.fill.isValid() ? cssColor(look.fill) : QStringLiteral("transparent"), cssColor(look.border))
                      .arg(look.radius));
}

}  // namespace brenvoly::ui
