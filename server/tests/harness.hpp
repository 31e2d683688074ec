// A service started in this process on an ephemeral port with a fresh data
// folder, plus HTTP helpers and a way to add organisations and people.
#pragma once
#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/service.hpp"
#include "http/json.hpp"

namespace orv::test {

struct Reply {
  int status = 0;  // 0 when the request failed in transport
  Json body;       // discarded when the body was not JSON
  httplib::Headers headers;
  std::string text;
};

struct Account {
  std::string login;
  std::string password;
  std::string token;
  std::string user_id;
  std::string person_id;
  std::string org_id;
};

// The first one-time form token ("pt") of a service page, "" when it has none.
std::string page_form_token(const std::string& html);

// The status code of a raw answer ("HTTP/1.1 413 ..."), 0 when there is none.
int raw_status(const std::string& answer);

class TestServer {
 public:
  explicit TestServer(Config config = {});
  // `extra_routes` adds routes before the service starts serving.
  TestServer(Config config, const std::function<void(http::Router&)>& extra_routes);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  Service& service() { return *service_; }
  int port() const { return port_; }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  httplib::Client client() const;

  Reply send(const std::string& method, const std::string& path, const std::string& token = "",
             const std::string& body = "", const httplib::Headers& extra = {});
  Reply get(const std::string& path, const std::string& token = "") { return send("GET", path, token); }
  Reply post(const std::string& path, const Json& body, const std::string& token = "") {
    return send("POST", path, token, body.dump());
  }
  Reply patch(const std::string& path, const Json& body, const std::string& token = "") {
    return send("PATCH", path, token, body.dump());
  }
  Reply del(const std::string& path, const std::string& token = "") { return send("DELETE", path, token); }

  // Writes `bytes` on a fresh connection and answers what the service writes
  // back: one whole answer (by its Content-Length), or all it wrote when it
  // closed the connection or `wait` passed (all of it with `until_close`).
  std::string raw(const std::string& bytes, std::chrono::milliseconds wait = std::chrono::seconds(3),
                  bool until_close = false) const;

  // First-run registration of the platform owner.
  Account register_owner(const std::string& org = "Ostrand Films", const std::string& nick = "owner");
  // A new organisation in the database (not through the API, which has no
  // endpoint for that yet).
  std::string add_org(const std::string& name, int64_t credit_baht = 1000);
  // A new person with one active user record, signed in.
  Account add_user(const std::string& org_id, const std::string& nick, const std::string& role, int64_t cap_baht = 0);
  // Another active user record for an existing person (same sign-in).
  std::string add_membership(const std::string& person_id, const std::string& org_id, const std::string& nick,
                             const std::string& role);
  std::string sign_in(const std::string& login, const std::string& password, const std::string& user_id = "");

 private:
  std::string dir_;
  std::unique_ptr<Service> service_;
  std::thread thread_;
  int port_ = 0;
};

// A service seeded with the demo platform, and the sign-ins the seeding
// printed.
struct DemoPlatform {
  TestServer s;
  std::vector<DemoLogin> logins = s.service().seed_demo_if_empty();

  // A token for the login in the named organisation ("" when it has none).
  std::string token(const std::string& login, const std::string& org);
};

}  // namespace orv::test
