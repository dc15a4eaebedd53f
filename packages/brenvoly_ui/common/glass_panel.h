#pragma once
// The general panel: a surface 0xFF1A1A1A with rounded corners and a 1 px border, opaque, or
// translucent over a blur of what lies behind it; optionally with a soft glow around it.
#include <QColor>
#include <QImage>
#include <QMargins>
#include <QWidget>
#include <optional>

#include "brenvoly_ui/theme/app_theme.h"

namespace brenvoly::ui {

struct GlassPanelOptions {
    bool blur = false;
    qreal blurSigma = 12;
    qreal opacity = 0.55;                    // of the surface while blur is on
    qreal borderRadius = AppShape::surfaceRadius();
    std::optional<QColor> borderColor{};     // none: 0xFF3A3A3A at 0.8; transparent: no border
    std::optional<QColor> glowColor{};       // none: no glow
    std::optional<QMargins> innerSpacing{};  // between the border and the child
};

class GlassPanel : public QWidget {
    Q_OBJECT
public:
    using Options = GlassPanelOptions;

    // Takes ownership of `child` (may be null and set later).
    explicit GlassPanel(QWidget* child, Options options = {}, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }
    const Options& options() const { return options_; }
    // The border actually drawn; none when the border colour is fully transparent.
    std::optional<QColor> effectiveBorderColor() const;
    QColor surfaceColor() const;

    // Takes a new picture of what lies behind the panel (done after showing, moving and
    // resizing; call it when the background changed while the panel stayed put).
    void refreshBackdrop();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleBackdrop();

    QWidget* child_;
    Options options_;
    bool grabbingBackdrop_ = false;
    bool backdropScheduled_ = false;
    QImage backdrop_;
};

}  // namespace brenvoly::ui
