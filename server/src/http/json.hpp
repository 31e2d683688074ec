// The JSON type of every body and answer: keys keep their insertion order,
// because the interface reads the first key of some maps as the default.
#pragma once
#include <nlohmann/json.hpp>

namespace orv {
using Json = nlohmann::ordered_json;
}
