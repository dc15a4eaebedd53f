/*
 * Holds the personas and the id of the current one, and keeps the two in step: a switch needs a
 * listed id, and a delete refuses the current one.
 */
#include "desktop/services/persona_service.h"

#include <algorithm>

#include "shared/util/log.h"

namespace brenvoly {

PersonaService::PersonaService()
    : personas_(Persona::defaultPersonas()), currentPersonaId_(QStringLiteral("arbeit")) {}

Persona PersonaService::getCurrentPersona() const {
    for (const auto& p : personas_) {
        if (p.id == currentPersonaId_) {
            return p;
        }
    }
    // The list never becomes empty: the current persona cannot be deleted.
    return personas_.isEmpty() ? Persona{} : personas_.first();
}

void PersonaService::addPersona(const Persona& persona) {
    // Ids are not checked for duplicates. With two equal ids, getCurrentPersona finds the earlier
    // entry, and deletePersona removes both.
    personas_.append(persona);
    logLine(QStringLiteral("PersonaService: added persona ") + persona.name);
}

void PersonaService::switchPersona(const QString& id) {
    const bool known = std::any_of(personas_.cbegin(), personas_.cend(), [&](const Persona& p) { return p.id == id; });
    // An unknown id leaves the current persona as it was, without a log line.
    if (!known) {
        return;
    }
    currentPersonaId_ = id;
    logLine(QStringLiteral("PersonaService: switched to ") + id);
}

void PersonaService::deletePersona(const QString& id) {
    if (id == currentPersonaId_) {
        logLine(QStringLiteral("PersonaService: cannot delete current persona"));
        return;
    }
    personas_.removeIf([&](const Persona& p) { return p.id == id; });
    logLine(QStringLiteral("PersonaService: deleted persona ") + id);
}

}  // namespace brenvoly
