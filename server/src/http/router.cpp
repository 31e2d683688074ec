#include "http/router.hpp"

#include <cstdio>

#include "http/cors.hpp"

namespace orv::http {

namespace {

const char* default_message(int status) {
  switch (status) {
    case 400: return "Bad request";
    case 401: return "Sign in first";
    case 403: return "Not allowed";
    case 404: return "Not found";
    case 405: return "Method not allowed";
    case 408: return "The request took too long";
    case 413: return "The request body is too large";
    case 414: return "The address is too long";
    case 416: return "That range is not available";
    case 429: return "Too many requests — slow down";
    case 503: return "The service is busy — try again";
    default: return status >= 500 ? "Internal error" : "Request refused";
  }
}

std::string bearer_token(const httplib::Request& req) {
  std::string h = req.get_header_value("Authorization");
  if (h.size() > 7 && (h.compare(0, 7, "Bearer ") == 0 || h.compare(0, 7, "bearer ") == 0)) return h.substr(7);
  return {};
}

bool has_body(const std::string& method) { return method == "POST" || method == "PUT" || method == "PATCH"; }

}  // namespace

void write_error(httplib::Response& res, int status, const std::string& message, const Json& extra) {
  Json body = Json::object();
  body["error"] = message;
  for (auto it = extra.begin(); it != extra.end(); ++it) body[it.key()] = it.value();
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

Router::Router(httplib::Server& server, Context& ctx) : server_(server), ctx_(ctx) {
  // Pre-flight for any path: answered here, before routing.
  server_.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "OPTIONS") return httplib::Server::HandlerResponse::Unhandled;
    res.status = 204;
    if (allowed_origin(req.get_header_value("Origin"))) {
      res.set_header("Access-Control-Allow-Methods", kAllowedMethods);
      res.set_header("Access-Control-Allow-Headers", kAllowedHeaders);
      res.set_header("Access-Control-Max-Age", "600");
    }
    return httplib::Server::HandlerResponse::Handled;
  });
  // Every answer, errors and pre-flights included, carries the CORS headers
  // for an allowed origin.
  server_.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    std::string origin = req.get_header_value("Origin");
    if (allowed_origin(origin)) {
      res.set_header("Access-Control-Allow-Origin", origin);
      res.set_header("Vary", "Origin");
    }
    if (req.path.rfind("/api/", 0) == 0 && !res.has_header("Cache-Control")) res.set_header("Cache-Control", "no-store");
  });
  // Failures cpp-httplib produces itself (unknown path, body over the
  // transport limit, bad request line) get the JSON error body too.
  server_.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        write_error(res, res.status, default_message(res.status));
        return httplib::Server::HandlerResponse::Handled;
      }));
  server_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    write_error(res, 500, "Internal error");
  });
}

void Router::get(const std::string& p, Route r, Handler h) { server_.Get(p, wrap(r, std::move(h))); }
void Router::post(const std::string& p, Route r, Handler h) { server_.Post(p, wrap(r, std::move(h))); }
void Router::put(const std::string& p, Route r, Handler h) { server_.Put(p, wrap(r, std::move(h))); }
void Router::patch(const std::string& p, Route r, Handler h) { server_.Patch(p, wrap(r, std::move(h))); }
void Router::del(const std::string& p, Route r, Handler h) { server_.Delete(p, wrap(r, std::move(h))); }

httplib::Server::Handler Router::wrap(Route route, Handler handler) {
  return [this, route, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    try {
      run(route, handler, req, res);
    } catch (const ApiError& e) {
      write_error(res, e.status(), e.what(), e.extra());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "orvane-server: %s %s failed: %s\n", req.method.c_str(), req.path.c_str(), e.what());
      write_error(res, 500, "Internal error");
    } catch (...) {
      write_error(res, 500, "Internal error");
    }
  };
}

void Router::run(const Route& route, const Handler& handler, const httplib::Request& req, httplib::Response& res) {
  if (req.body.size() > route.max_body) fail(413, "The request body is too large");

  auto lease = ctx_.db.acquire();
  Call call(ctx_, req, res, *lease);

  std::string token = bearer_token(req);
  if (token.empty() && route.token_in_query) token = req.get_param_value("t");
  if (!token.empty()) call.who = find_session(*lease, token, call.now());
  if (route.access != Access::Public) {
    if (!call.who) fail(401, token.empty() ? "Sign in first" : "Your session has ended — sign in again");
    if (route.access == Access::Manager && !call.who->manager()) fail(403, "Only managers can do that");
    if (route.access == Access::Owner && !call.who->is_master) fail(403, "Only the platform owner can do that");
  }

  if (has_body(req.method) && !req.body.empty()) {
    call.body = Json::parse(req.body, nullptr, false);
    if (call.body.is_discarded()) bad_request("The request body is not valid JSON");
    if (!call.body.is_object()) bad_request("The request body must be a JSON object");
  }

  Json answer;
  if (route.own_tx) {
    answer = handler(call);
  } else {
    db::Transaction tx(*lease, route.writes ? db::Transaction::Kind::Write : db::Transaction::Kind::Read);
    answer = handler(call);
    tx.commit();
  }
  call.deliver();

  if (!call.answered) {
    res.status = call.status;
    res.set_content(answer.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
  }
}

}  // namespace orv::http
