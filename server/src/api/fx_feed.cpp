// GET /v1/latest?from=USD&to=THB: the exchange-rate feed stood in on the
// same origin, answering the service's fixed rate for today. The answer says
// it is not a live rate (`live: false`, with the same source text as the
// rate in /api/me), so the client never presents it as a live feed's.
#include "api/areas.hpp"
#include "money/prices.hpp"
#include "util/clock.hpp"

namespace orv::api {

void add_fx_feed(http::Router& r) {
  r.get("/v1/latest", {.access = http::Access::Public}, [](http::Call& c) -> Json {
    std::string from = c.req.has_param("from") ? c.req.get_param_value("from") : "EUR";
    std::string to = c.req.has_param("to") ? c.req.get_param_value("to") : "THB";
    if (from != "USD") fail(404, "Only rates from USD are available here");
    if (to != "THB") fail(404, "Only the THB rate is available here");
    c.res.set_header("Cache-Control", "no-store");
    const Json own = money::fx_json(c.ctx.config.fx_rate, c.now());
    return {{"amount", 1.0},
            {"base", "USD"},
            {"date", bangkok_day(c.now())},
            {"rates", {{"THB", c.ctx.config.fx_rate}}},
            {"live", own["live"]},
            {"source", own["source"]}};
  });
}

}  // namespace orv::api
