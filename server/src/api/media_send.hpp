// Sends one stored media file as the answer of a call: content type, byte
// ranges, validators and CORS exposure, streamed from disk after the
// endpoint returns. Shared by /media/{name} (members of the file's
// organisation) and the public share page's clip (a share token instead).
#pragma once
#include <optional>
#include <string>

#include "http/call.hpp"

namespace orv::api {

// `name` is the served name (without "/media/"). With `org_id`, a file of
// another organisation answers 404 like an unknown one.
void send_media(http::Call& c, const std::string& name, const std::optional<std::string>& org_id);

}  // namespace orv::api
