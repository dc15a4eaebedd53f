/*
 * Holds the fixed palette and builds the built-in personas, whose colours repeat palette entries 1
 * to 3 as literals, so a palette change does not reach them.
 */
#include "desktop/models/persona.h"

namespace brenvoly {

// ARGB, alpha first: 0xFFFF6600 is opaque with red FF, green 66 and blue 00.
const std::array<std::uint32_t, 8> Persona::predefinedColors = {
    0xFFFF6600, 0xFF2196F3, 0xFF4CAF50, 0xFF9C27B0, 0xFFE91E63, 0xFF00BCD4, 0xFFFFEB3B, 0xFF795548,
};

QList<Persona> Persona::defaultPersonas() {
    return {
        {QStringLiteral("arbeit"), QStringLiteral("Arbeit"), 0xFF2196F3, QStringLiteral("Am Arbeiten")},
        {QStringLiteral("familie"), QStringLiteral("Familie"), 0xFF4CAF50, QStringLiteral("Familienzeit")},
        {QStringLiteral("freunde"), QStringLiteral("Freunde"), 0xFF9C27B0, QStringLiteral("Mit Freunden")},
    };
}

}  // namespace brenvoly
