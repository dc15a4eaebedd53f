#pragma once
// One console line per event. Every component logs through here, so tests can read the lines
// (see tests/support/log_capture.h) and no component picks its own channel.
#include <QString>
#include <exception>

namespace brenvoly {

// Writes `line` as one console line, exactly as given.
void logLine(const QString& line);

// Logs a failure a service caught: "Error " + `action` + ": " + what the exception says.
void logError(const char* action, const std::exception& e);

}  // namespace brenvoly
