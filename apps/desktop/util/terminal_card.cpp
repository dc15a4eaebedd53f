/*
 * Puts a child into a glass panel with fixed styling, and returns either that panel or a wrapper
 * around it.
 */
#include "desktop/util/terminal_card.h"

#include <QVBoxLayout>

#include "brenvoly_ui/common/glass_panel.h"

namespace brenvoly {

QWidget* buildTerminalCard(QWidget* child, std::optional<QMargins> margin) {
    ui::GlassPanel::Options options;
    options.blur = false;
    options.blurSigma = 12;
    options.opacity = 0.55;
    options.borderRadius = 12;
    options.innerSpacing = QMargins();
    auto* panel = new ui::GlassPanel(child, options);
    // Only an absent margin skips the wrapper; a margin of zero still adds one.
    if (!margin) return panel;
    auto* outer = new QWidget;
    auto* layout = new QVBoxLayout(outer);
    layout->setContentsMargins(*margin);
    layout->addWidget(panel);
    return outer;
}

}  // namespace brenvoly
