#pragma once
// A square tile that shows one emoji, centred, in a picker: the mood-emoji palettes. The tile
// states its whole box model (fill, border, corner radius and no padding), so the theme's
// padding for filled buttons cannot squeeze the emoji out of it.
#include <QColor>
#include <QPushButton>

namespace brenvoly::ui {

class EmojiTile : public QPushButton {
    Q_OBJECT
public:
    struct Look {
        int size = 48;           // width and height
        int emojiSize = 24;      // pixel size of the emoji
        int radius = 8;          // corner radius
        QColor fill;             // background; an invalid colour: transparent
        QColor border;           // 1 px frame
    };

    EmojiTile(const QString& emoji, const Look& look, QWidget* parent = nullptr);
};

}  // namespace brenvoly::ui
