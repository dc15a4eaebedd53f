#pragma once
// An AvatarTile with the green online dot over its bottom-right corner. The widget is 2 px
// larger than the tile to the right and below, where the dot reaches beyond the tile.
#include <QColor>
#include <QWidget>

#include "brenvoly_ui/common/avatar_tile.h"

namespace brenvoly::ui {

class AvatarTileWithStatus : public QWidget {
    Q_OBJECT
public:
    // `ringColor` matches the surface behind the avatar.
    AvatarTileWithStatus(AvatarTile::Options tile, bool isOnline, QColor ringColor, QWidget* parent = nullptr);

    AvatarTile* tile() const { return tile_; }
    bool isOnline() const { return online_; }
    void setOnline(bool online);

    // Diameter of the dot for a tile size: 0.26 × size, at least 9 and at most 14.
    static qreal dotDiameterFor(qreal size);
    // Where the dot lies in this widget's coordinates (2 px beyond the tile's right and bottom).
    QRectF dotRect() const;

    QSize sizeHint() const override;

private:
    AvatarTile* tile_;
    QWidget* dot_;
    bool online_;
    QColor ringColor_;
};

}  // namespace brenvoly::ui
