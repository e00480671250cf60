#pragma once
#include <nlohmann/json.hpp>

namespace base {
// Sorted keys: where members must come out in ascending order.
using Json = nlohmann::json;
// Insertion order: where the order of members is given.
using OrderedJson = nlohmann::ordered_json;
}  // namespace base
