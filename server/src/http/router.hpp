// Routes with their access level, body limit and transaction, on top of
// cpp-httplib. Every answer is JSON unless the endpoint writes its own; every
// failure is {"error": ...} with a status outside 200-299; no exception leaves
// an endpoint.
#pragma once
#include <httplib.h>

#include <functional>
#include <string>

#include "app/context.hpp"
#include "http/call.hpp"

namespace orv::http {

enum class Access {
  Public,   // no token needed (a valid one still identifies the caller)
  Member,   // any signed-in user; records of other organisations answer 404
  Manager,  // role "manager"
  Owner,    // the platform owner
};

struct Route {
  Access access = Access::Member;
  bool writes = false;            // runs in one write transaction
  bool own_tx = false;            // the endpoint opens its own transaction (after slow work such as hashing)
  size_t max_body = 64u << 10;    // larger bodies answer 413
  bool token_in_query = false;    // also accept the token as ?t= (media, documents)
};

using Handler = std::function<Json(Call&)>;

class Router {
 public:
  Router(httplib::Server& server, Context& ctx);

  void get(const std::string& pattern, Route route, Handler handler);
  void post(const std::string& pattern, Route route, Handler handler);
  void put(const std::string& pattern, Route route, Handler handler);
  void patch(const std::string& pattern, Route route, Handler handler);
  void del(const std::string& pattern, Route route, Handler handler);

  Context& context() { return ctx_; }

 private:
  httplib::Server::Handler wrap(Route route, Handler handler);
  void run(const Route& route, const Handler& handler, const httplib::Request& req, httplib::Response& res);

  httplib::Server& server_;
  Context& ctx_;
};

// Writes {"error": message, ...extra} with the status.
void write_error(httplib::Response& res, int status, const std::string& message, const Json& extra = Json::object());

// A record id in a path: letters, digits, "_" and "-".
inline constexpr const char* kId = "([A-Za-z0-9_-]{1,64})";

}  // namespace orv::http
