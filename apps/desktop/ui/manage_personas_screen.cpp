/*
 * Lists the personas as rows: tapping one that is not active switches to it, and its ✕ button
 * deletes it after a confirmation. The rows hold no state of their own; after a switch or a
 * deletion, rebuild discards them all and makes new ones from the persona service. Keyboard focus
 * survives this through a role property that carries the persona's id, by which the matching new
 * widget is found.
 */
#include "desktop/ui/manage_personas_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "brenvoly_ui/common/focus_keeper.h"
#include "brenvoly_ui/common/glass_dialog.h"
#include "brenvoly_ui/common/glass_panel.h"
#include "desktop/ui/app_router.h"
#include "desktop/ui/app_services.h"
#include "desktop/services/persona_service.h"
#include "desktop/ui/create_persona_screen.h"
#include "desktop/ui/feature_screen_kit.h"
#include "shared/util/async.h"
#include "brenvoly_ui/common/plain_label.h"

namespace brenvoly {

namespace colors = ui::colors;

ManagePersonasScreen::ManagePersonasScreen(AppRouter& router, QWidget* parent)
    : QWidget(parent), router_(router), personas_(router.services().get<PersonaService>()), list_(nullptr) {
    setObjectName(QStringLiteral("managePersonasScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeFeatureTitleBar(QStringLiteral("Personas verwalten"), [this] { router_.go(QStringLiteral("/settings")); }).bar);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    list_ = new QVBoxLayout;
    list_->setSpacing(12);
    column->addLayout(list_);
    // The stretch sits in the outer column, not in list_, so emptying list_ leaves it in place and
    // the rows stay at the top.
    column->addStretch();
    layout->addWidget(makeScrollPage(content), 1);
    rebuild();
}

// Finds the outer panel that makeRow returns, which carries the personaId property, and not the
// tap area inside it. Gives null for an unknown id.
QWidget* ManagePersonasScreen::rowOf(const QString& id) const {
    for (int i = 0; i < list_->count(); ++i) {
        QWidget* w = list_->itemAt(i)->widget();
        if (w && w->property("personaId").toString() == id) return w;
    }
    return nullptr;
}

void ManagePersonasScreen::rebuild() {
    // The row (or its delete button) that had the focus is found again among the new rows.
    QWidget* list = list_->parentWidget();
    // Has to be read before the old rows are hidden, because hiding a focused widget takes its
    // focus away.
    const ui::FocusKey focus = ui::focusKeyIn(list);
    while (QLayoutItem* item = list_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden at once because deletion waits for the event loop. It has to wait: rebuild
            // can run from the tapped signal of one of these very rows.
            w->hide();
            w->deleteLater();
        }
        // takeAt hands over ownership of the layout item, which is separate from the widget it
        // held.
        delete item;
    }
    const QString currentId = personas_.getCurrentPersona().id;
    for (const Persona& p : personas_.getPersonas()) {
        QWidget* row = makeRow(p, p.id == currentId);
        list_->addWidget(row);
        // Shown now, not when the layout gets to it: the focus may go into it at once.
        row->show();
    }
    ui::restoreFocus(list, focus);
}

// Builds a tap area inside a glass panel. The active persona gets a badge and an orange border but
// neither a delete button nor a tap handler, so it can be neither deleted nor chosen again from
// here.
QWidget* ManagePersonasScreen::makeRow(const Persona& persona, bool current) {
    auto* row = new TapArea;
    row->setAccessibleName(persona.name + (current ? QStringLiteral(", aktiv") : QString()));
    // The same persona's row across rebuilds, chosen or not.
    row->setProperty(ui::kFocusRoleProperty, QStringLiteral("persona:") + persona.id);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* square = new PersonaPreview(48, false);
    square->set(persona.color, CreatePersonaScreen::previewLetter(persona.name));
    line->addWidget(square);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = ui::makeLabel(persona.name, ui::AppTheme::labelLarge());
    name->setObjectName(QStringLiteral("personaName"));
    auto* status = ui::makeLabel(persona.statusText.isEmpty() ? QStringLiteral("Kein Status") : persona.statusText,
                                   ui::AppTheme::bodySmall());
    status->setObjectName(QStringLiteral("personaStatus"));
    texts->addWidget(name);
    texts->addWidget(status);
    line->addLayout(texts, 1);
    if (current) {
        auto* badge = new ui::PlainLabel(QStringLiteral("Aktiv"));
        badge->setObjectName(QStringLiteral("activeBadge"));
        badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %1; border-radius: 6px; "
                                            "padding: 3px 10px; font-weight: bold; }")
                                 .arg(ui::cssRgb(colors::orange), ui::cssColor(ui::withOpacity(colors::orange, 0.15))));
        line->addWidget(badge, 0, Qt::AlignVCenter);
    } else {
        auto* remove = new QToolButton;
        remove->setObjectName(QStringLiteral("deletePersona"));
        remove->setText(QStringLiteral("✕"));
        remove->setToolTip(QStringLiteral("Persona löschen"));
        remove->setAccessibleName(QStringLiteral("Persona löschen"));
        // Uses a different prefix from the row's role, so that focus on the button returns to the
        // button and not to the row around it.
        remove->setProperty(ui::kFocusRoleProperty, QStringLiteral("deletePersona:") + persona.id);
        remove->setMinimumSize(ui::AppTheme::minTouchTarget(), ui::AppTheme::minTouchTarget());
        remove->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: transparent; border: none; font-size: 18px; }")
                                  .arg(ui::cssRgb(colors::red)));
        connect(remove, &QToolButton::clicked, this,
                [this, persona] { startDetached(_confirmDelete(persona), QStringLiteral("deleting a persona")); });
        line->addWidget(remove, 0, Qt::AlignVCenter);
        // Copies the id alone, for the same reason. Switching comes before rebuild, which asks the
        // service for the current persona.
        connect(row, &TapArea::tapped, this, [this, id = persona.id] {
            personas_.switchPersona(id);
            rebuild();
        });
    }
    ui::GlassPanelOptions options;
    options.borderColor = current ? std::optional<QColor>(QColor::fromRgba(colors::orange)) : std::nullopt;
    options.innerSpacing = QMargins(14, 12, 14, 12);
    auto* panel = new ui::GlassPanel(row, options);
    // Set on the panel because that is the widget list_ holds and rowOf examines.
    panel->setProperty("personaId", persona.id);
    panel->setProperty("current", current);
    return panel;
}

// Takes the persona by value: the copy lives in the coroutine's frame and stays valid across the
// wait, even if the row that started it is gone.
QCoro::Task<void> ManagePersonasScreen::_confirmDelete(Persona persona) {
    // The screen may be destroyed while the dialog is open, for example by navigating away; this
    // pointer then turns null.
    QPointer<ManagePersonasScreen> self(this);
    auto* dialog = new ui::GlassDialog(
        QStringLiteral("Persona löschen"),
        ui::GlassDialog::textContent(QStringLiteral("Sind Sie sicher, dass Sie \"%1\" löschen möchten?").arg(persona.name)),
        {ui::GlassDialog::actionButton(QStringLiteral("Abbrechen"), ui::GlassDialog::cancelButtonStyle(), false),
         ui::GlassDialog::actionButton(QStringLiteral("Löschen"), ui::GlassDialog::destructiveButtonStyle(), true)},
        colors::red);
    dialog->setObjectName(QStringLiteral("deletePersonaDialog"));
    const QVariant choice = co_await ui::GlassDialog::open(this, dialog);
    // self is tested before any member is touched. Only a result equal to true goes on to delete;
    // any other way of closing the dialog leaves the persona alone.
    if (!self || choice != QVariant(true)) co_return;
    personas_.deletePersona(persona.id);
    rebuild();
}

}  // namespace brenvoly
