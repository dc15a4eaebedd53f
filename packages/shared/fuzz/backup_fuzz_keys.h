#pragma once
// The one account whose key the backup fuzz target opens with, and its seed writer seals with.
#include <QString>

namespace brenvoly::fuzzing {

inline QString backupPassword() { return QStringLiteral("fuzz-passwort"); }
inline QString backupUser() { return QStringLiteral("alice"); }

}  // namespace brenvoly::fuzzing
