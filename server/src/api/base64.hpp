// Base64 fields of request bodies (uploads, brush edit).
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace orv::api {

// Plain Base64, or a data URL whose head is dropped. Answers nullopt when the text is not Base64.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace orv::api
