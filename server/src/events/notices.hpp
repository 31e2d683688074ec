// The live notices endpoints send, one shape each. The interface reloads what
// a notice names: `project` a project's record, `folders` the folder list.
#pragma once
#include <string>

#include "http/json.hpp"

namespace orv::events {

// A project was created, renamed, moved or otherwise changed.
inline Json project_notice(const std::string& project_id, const std::string& what = "project") {
  return {{"type", "project"}, {"projectId", project_id}, {"what", what}};
}

// The organisation's balance or spend changed (a charge or a refund).
inline Json credits_notice(const std::string& org_id) { return {{"type", "credits"}, {"orgId", org_id}}; }

// A folder was created, renamed or deleted.
inline Json folders_notice(const std::string& folder_id) {
  return {{"type", "folders"}, {"folderId", folder_id}, {"what", "folders"}};
}

}  // namespace orv::events
