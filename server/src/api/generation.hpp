// What generation, brush edit and reference clearance share: the project a
// request is for, its checked references, and the one way to check and write
// a charge (in the caller's write transaction).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/call.hpp"
#include "money/registry.hpp"

namespace orv::api::gen {

struct Project {
  std::string id, name;
  double markup = 1.10;
};

// The project of the route's first capture, in the caller's organisation (404 otherwise).
Project require_project(http::Call& c);

// A reference as a run records it; `clip_seconds` is set for clips and
// `render` for finished renders (generated clips).
struct Reference {
  std::string id, name, img, cat;
  std::optional<int64_t> clip_seconds;
  bool render = false;
};

// Every id of the body's `refIds` must be an asset or a finished render of the project.
std::vector<Reference> checked_refs(http::Call& c, const Project& p);

// The image model and quality of the body (the defaults when absent); 400 for unknown ones.
struct ImageChoice {
  const money::ImageModel* model = nullptr;
  std::string quality;
};
ImageChoice checked_image_model(const Json& body);

// Refuses a charge the member's cap, the organisation's credit or a missing
// platform key would not allow.
void check_can_pay(http::Call& c, int64_t charge, const std::string& provider);

// Writes the charge row and queues the credits notice; answers the row's id.
std::string charge(http::Call& c, const Project& p, const std::string& provider, const std::string& category,
                   const char* action, int64_t qty, int64_t satang, const std::string& ref);

// Characters of UTF-8 text (continuation bytes do not count).
size_t char_count(const std::string& s);

}  // namespace orv::api::gen
