#pragma once
// Frames of the live connection as the server sends them, built for tests and benchmarks of the
// chat engine.
#include "shared/util/json_util.h"

namespace brenvoly::testing {

// A frame of `type` carrying `payload`.
Json frame(const char* type, Json payload);

// The "conversations" frame listing user0 to user<n-1>, user<i> last active i seconds after this
// time a day ago: the higher the number, the more recently active.
Json conversationsFrame(int n);

}  // namespace brenvoly::testing
