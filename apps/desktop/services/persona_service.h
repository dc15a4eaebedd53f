#pragma once
// The user's personas for this run: kept in memory only, one of them current.
#include <QList>
#include <QString>

#include "desktop/models/persona.h"

namespace brenvoly {

class SessionService;

class PersonaService {
public:
    PersonaService();

    void attachSessionService(SessionService* sessionService) { sessionService_ = sessionService; }
    SessionService* sessionService() const { return sessionService_; }

    QList<Persona> getPersonas() const { return personas_; }
    // The current persona; the first one when the current id names none.
    Persona getCurrentPersona() const;
    QString currentPersonaId() const { return currentPersonaId_; }

    void addPersona(const Persona& persona);
    void switchPersona(const QString& id);
    // Removes every persona with `id`, unless it is the current one.
    void deletePersona(const QString& id);

private:
    QList<Persona> personas_;
    QString currentPersonaId_;
    SessionService* sessionService_ = nullptr;
};

}  // namespace brenvoly
