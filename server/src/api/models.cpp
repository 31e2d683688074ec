// GET /api/models: the model registry the interface offers and prices from.
#include "api/areas.hpp"
#include "money/registry.hpp"

namespace orv::api {

void add_models(http::Router& r) {
  r.get("/api/models", {.access = http::Access::Member}, [](http::Call&) { return money::registry_json(); });
}

}  // namespace orv::api
