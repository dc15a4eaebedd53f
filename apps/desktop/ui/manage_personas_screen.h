#pragma once
// All personas of the run, the current one framed in the accent colour with the badge "Aktiv";
// a tap on another persona makes it current, its delete button asks first. The list is read from
// PersonaService anew after every own action. The back arrow goes to /settings.
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "desktop/models/persona.h"

namespace brenvoly {

class AppRouter;
class PersonaService;

class ManagePersonasScreen : public QWidget {
    Q_OBJECT
public:
    explicit ManagePersonasScreen(AppRouter& router, QWidget* parent = nullptr);

    // Reads the list and the current persona again and rebuilds the rows.
    void rebuild();
    // The row of the persona with `id` (null when none).
    QWidget* rowOf(const QString& id) const;
    // Shows the delete confirmation for `persona`; resolves when it closed.
    QCoro::Task<void> _confirmDelete(Persona persona);

private:
    QWidget* makeRow(const Persona& persona, bool current);

    AppRouter& router_;
    PersonaService& personas_;
    QVBoxLayout* list_;
};

}  // namespace brenvoly
