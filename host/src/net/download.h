// Downloads a URL into a file: the body streams into a uniquely named
// temporary file beside the target, which replaces the target only when the
// whole body arrived. Any failure (cancelling included) removes the
// temporary file and leaves the target as it was.
#pragma once
#include <filesystem>
#include <string>

#include "core/result.h"
#include "net/http_fetch.h"

namespace orv::net {

// Downloads into the entry `name` of the open folder `dirFd`. Fails with
// "download failed (<code> <reason>)" for a status outside 200-299, or the
// transport or file error.
Status downloadFile(const std::string& url, int dirFd, const std::string& name, const FetchLimits& limits);

// The temporary name used beside `name`: ".<name>.<random>.part".
std::string temporaryNameFor(const std::string& name);

}  // namespace orv::net
