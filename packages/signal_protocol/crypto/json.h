#pragma once
// JSON type of the package's stored and wire forms (key order is part of the format).
#include <nlohmann/json.hpp>

namespace brenvoly::signal_protocol {
using Json = nlohmann::ordered_json;
}  // namespace brenvoly::signal_protocol
