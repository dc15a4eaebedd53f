#pragma once
// Runs the event loop until a condition holds, for tests that wait on asynchronous effects.
#include <functional>

namespace brenvoly::testing {

// True as soon as `done()` holds; false when it still does not after `timeoutMs`. The default is
// sized for a machine loaded many times over: a wait that is meant to end ends as soon as it may,
// so only a failing test pays for it.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30000);

}  // namespace brenvoly::testing
