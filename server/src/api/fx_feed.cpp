// GET /v1/latest?from=USD&to=THB: the exchange-rate feed stood in on the
// same origin, answering the service's fixed rate for today.
#include "api/areas.hpp"
#include "util/clock.hpp"

namespace orv::api {

void add_fx_feed(http::Router& r) {
  r.get("/v1/latest", {.access = http::Access::Public}, [](http::Call& c) -> Json {
    std::string from = c.req.has_param("from") ? c.req.get_param_value("from") : "EUR";
    std::string to = c.req.has_param("to") ? c.req.get_param_value("to") : "THB";
    if (from != "USD") fail(404, "Only rates from USD are available here");
    if (to != "THB") fail(404, "Only the THB rate is available here");
    c.res.set_header("Cache-Control", "no-store");
    return {{"amount", 1.0},
            {"base", "USD"},
            {"date", bangkok_day(c.now())},
            {"rates", {{"THB", c.ctx.config.fx_rate}}}};
  });
}

}  // namespace orv::api
