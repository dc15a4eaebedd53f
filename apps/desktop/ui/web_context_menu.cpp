/*
 * Builds a popup menu from a table of label, icon, colour and callback, and shows it without
 * blocking. _showContextMenu() hands its callbacks to build(), which ties each one to a menu
 * entry. A chosen entry queues its callback on the event loop, so the callback does not run inside
 * the menu's own signal handling.
 */
#include "desktop/ui/web_context_menu.h"

#include <QTimer>

#include "brenvoly_ui/chat/chat_icons.h"
#include "brenvoly_ui/theme/app_theme.h"

namespace brenvoly {

namespace colors = ui::colors;

QMenu* WebContextMenu::build(QWidget* parent, Actions actions) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("messageContextMenu"));
    // The menu frees itself on closing, so a caller must not use the returned pointer after that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(QStringLiteral("QMenu { background: %1; border: 1px solid %2; }"
                                       "QMenu::item { min-height: 48px; padding: 0 24px 0 12px; color: %3; }"
                                       "QMenu::item:selected { background: %4; }")
                            .arg(ui::cssRgb(colors::surface),
                                 ui::cssRgb(colors::border),
                                 ui::cssRgb(colors::orange),
                                 ui::cssColor(ui::withOpacity(colors::orange, 0.15))));
    const struct {
        QString label;
        ui::ChatIcon icon;
        QRgb color;
        std::function<void()> action;
    } entries[] = {
        {QStringLiteral("Antworten"), ui::ChatIcon::Reply, colors::orange, std::move(actions.reply)},
        {QStringLiteral("Kopieren"), ui::ChatIcon::Copy, colors::orange, std::move(actions.copy)},
        {QStringLiteral("Weiterleiten"), ui::ChatIcon::Forward, colors::orange, std::move(actions.forward)},
        {QStringLiteral("Auswählen"), ui::ChatIcon::Checklist, colors::orange, std::move(actions.select)},
        {QStringLiteral("Löschen"), ui::ChatIcon::Bin, colors::red, std::move(actions.remove)},
    };
    for (const auto& e : entries) {
        QAction* a = menu->addAction(ui::chatIcon(e.icon, QColor::fromRgba(e.color)), e.label);
        // The name follows from the colour: giving another entry red would mark it as destructive
        // too.
        if (e.color == colors::red) a->setObjectName(QStringLiteral("destructive"));
        // The action runs once the menu has closed.
        QObject::connect(a, &QAction::triggered, menu, [run = e.action, parent] {
            // An action left empty makes its entry do nothing; calling an empty std::function
            // would throw.
            if (!run) return;
            // The timer holds its own copy of the callback, so it outlives the menu. With parent
            // as context, the call is dropped if parent is destroyed first.
            QTimer::singleShot(0, parent, run);
        });
    }
    return menu;
}

QMenu* WebContextMenu::_showContextMenu(QWidget* parent, const QPoint& globalPos, Actions actions) {
    QMenu* menu = build(parent, std::move(actions));
    // popup() returns at once, so the caller gets the menu while it is still open.
    menu->popup(globalPos);
    return menu;
}

}  // namespace brenvoly
