#pragma once
// Runs the event loop until a condition holds, for tests that wait on asynchronous effects.
#include <functional>

namespace brenvoly::testing {

// True as soon as `done()` holds; false when it still does not after `timeoutMs`.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 15000);

}  // namespace brenvoly::testing
