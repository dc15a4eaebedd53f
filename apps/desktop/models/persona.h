#pragma once
// A named presentation of the user (work, family, friends, ...) with a colour and a status line.
#include <QList>
#include <QString>
#include <array>
#include <cstdint>

namespace brenvoly {

struct Persona {
    QString id;
    QString name;
    std::uint32_t color = 0;  // ARGB
    QString statusText;

    bool operator==(const Persona&) const = default;

    // The colours the create-persona screen offers, in this order.
    static const std::array<std::uint32_t, 8> predefinedColors;
    // A fresh list of the three built-in personas.
    static QList<Persona> defaultPersonas();
};

}  // namespace brenvoly
