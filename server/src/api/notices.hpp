// Live notices the endpoint areas send after a change, so every client of the
// organisation reloads what changed.
#pragma once
#include <string>

#include "http/json.hpp"

namespace orv::api {

// A project's content or record changed; `what` says which part ("project",
// "entities", "assets", ...).
inline Json project_notice(const std::string& project_id, const std::string& what = "project") {
  return {{"type", "project"}, {"projectId", project_id}, {"what", what}};
}

}  // namespace orv::api
