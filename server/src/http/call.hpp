// One request as an endpoint sees it: the parsed body, the signed-in user,
// the database connection of the request, and notices to send once the
// request's transaction has committed.
#pragma once
#include <httplib.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/context.hpp"
#include "auth/sessions.hpp"
#include "db/sqlite.hpp"
#include "http/errors.hpp"
#include "http/json.hpp"

namespace orv::http {

class Call {
 public:
  Call(Context& ctx, const httplib::Request& req, httplib::Response& res, db::Connection& db)
      : ctx(ctx), req(req), res(res), db(db) {}

  Context& ctx;
  const httplib::Request& req;
  httplib::Response& res;
  db::Connection& db;
  Json body = Json::object();
  std::optional<Identity> who;
  int status = 200;
  // Set when the endpoint wrote the answer itself (pages, streams, 204).
  bool answered = false;

  const Identity& me() const {
    if (!who) fail(401, "Sign in first");
    return *who;
  }
  // The n-th capture of the route's pattern (1-based).
  std::string arg(size_t n) const { return req.matches[n].str(); }
  int64_t now() const { return ctx.clock.now_ms(); }

  void notify(std::string org_id, Json notice) { notices_.emplace_back(std::move(org_id), std::move(notice)); }
  void end_streams(std::vector<std::string> sessions) {
    for (auto& s : sessions) ended_.push_back(std::move(s));
  }

  // Work that may only start once the request's writes are visible (runs
  // handed to the workers); runs after the notices, before the answer.
  void after_commit(std::function<void()> fn) { after_.push_back(std::move(fn)); }

  // Runs after commit: delivers the notices and ends the streams.
  void deliver() {
    for (auto& [org, notice] : notices_) ctx.hub.publish(org, notice);
    ctx.hub.end_sessions(ended_);
    for (auto& fn : after_) fn();
  }

 private:
  std::vector<std::pair<std::string, Json>> notices_;
  std::vector<std::string> ended_;
  std::vector<std::function<void()>> after_;
};

}  // namespace orv::http
