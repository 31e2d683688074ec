// Downloads a URL into a file: the body streams into a uniquely named
// temporary file beside the target, which replaces the target only when the
// whole body arrived. Any failure removes the temporary file and leaves the
// target as it was.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "net/http_fetch.h"

namespace orv::net {

// Nothing on success, else the failure text: "download failed (<code>
// <reason>)" for a status outside 200-299, or the transport or file error.
std::optional<std::string> downloadFile(const std::string& url, const std::filesystem::path& target,
                                        const FetchLimits& limits);

// The temporary name used beside `target`: ".<name>.<random>.part".
std::filesystem::path temporaryNameFor(const std::filesystem::path& target);

}  // namespace orv::net
