#pragma once
// JSON type of the package's stored and wire forms (key order is part of the format): objects
// keep their keys in insertion order, indexed so that reading a large object stays linear.
#include <nlohmann/json.hpp>

#include "signal_protocol/crypto/json_object_map.h"

namespace brenvoly::signal_protocol {
using Json = nlohmann::basic_json<JsonObjectMap>;
}  // namespace brenvoly::signal_protocol
