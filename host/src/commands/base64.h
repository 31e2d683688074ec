// Standard base64 (RFC 4648 alphabet, "=" padding, canonical form only).
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace orv::cmd {

std::string encodeBase64(std::string_view bytes);
// Nothing for text that is not canonical padded base64 (whitespace included).
std::optional<std::string> decodeBase64(std::string_view text);

}  // namespace orv::cmd
