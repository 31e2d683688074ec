/*
 * Runs the real service inside the test process, on a loopback port with a temporary data
 * directory, and gives tests the means to talk to it. The constructor binds, starts the service on
 * its own thread and returns once it answers; the destructor undoes this in reverse. Requests go
 * over HTTP through send, or through raw when the exact bytes matter. Organisations and users are
 * mostly written straight to the database and then signed in over HTTP, so their tokens are real
 * ones.
 */
#include "harness.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "auth/passwords.hpp"
#include "db/accounts.hpp"

namespace orv::test {

TestServer::TestServer(Config config) : TestServer(std::move(config), nullptr) {}

// The caller's settings are kept except for the directory, address, port and password cost, which
// are overwritten so that tests stay local and quick.
TestServer::TestServer(Config config, const std::function<void(http::Router&)>& extra_routes) {
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/orv-server-test-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  config.data_dir = dir_;
  // Port 0 lets the system pick a free port, so several servers can run at once; bind returns the
  // one chosen.
  config.port = 0;
  config.host = "127.0.0.1";
  config.password_cost = PasswordCost::Fast;
  service_ = std::make_unique<Service>(config);
  // Extra routes go in before the service starts to serve, so the router isn't changed while
  // requests are using it.
  if (extra_routes) extra_routes(service_->router());
  port_ = service_->bind();
  thread_ = std::thread([this] { service_->run(); });
  // Ready once it answers.
  for (int i = 0; i < 200; ++i) {
    // Up to 200 tries with 10 ms between them, about 2 s of waiting in all.
    if (get("/api/health").status == 200) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("the test service did not answer");
}

TestServer::~TestServer() {
  // The order matters: run has to be told to stop before the join can return, and the service has
  // to be gone before its data directory is deleted. The error code keeps a failed removal from
  // throwing out of a destructor.
  service_->stop();
  if (thread_.joinable()) thread_.join();
  service_.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

httplib::Client TestServer::client() const {
  httplib::Client c("127.0.0.1", port_);
  c.set_read_timeout(10, 0);
  return c;
}

Reply TestServer::send(const std::string& method, const std::string& path, const std::string& token,
                       const std::string& body, const httplib::Headers& extra) {
  // A new client for each call means that threads can send at the same time without sharing a
  // connection.
  auto c = client();
  httplib::Headers headers = extra;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  httplib::Result res{nullptr, httplib::Error::Unknown};
  if (method == "GET") {
    res = c.Get(path, headers);
  } else if (method == "POST") {
    res = c.Post(path, headers, body, "application/json");
  } else if (method == "PATCH") {
    res = c.Patch(path, headers, body, "application/json");
  } else if (method == "PUT") {
    res = c.Put(path, headers, body, "application/json");
  } else if (method == "DELETE") {
    res = c.Delete(path, headers, body, "application/json");
  } else if (method == "OPTIONS") {
    res = c.Options(path, headers);
  }
  Reply r;
  // With no response, or a method not listed above, the caller gets a default Reply.
  if (!res) return r;
  r.status = res->status;
  r.headers = res->headers;
  r.text = res->body;
  // Exceptions are turned off, so a body that isn't JSON, such as a JPEG, gives a discarded value
  // here while text keeps the bytes.
  r.body = Json::parse(res->body, nullptr, false);
  return r;
}

std::string TestServer::raw(const std::string& bytes, std::chrono::milliseconds wait, bool until_close) const {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    auto until = std::chrono::steady_clock::now() + wait;
    char buf[4096];
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd, POLLIN, 0};
      // Waiting in slices of 50 ms lets the loop check its deadline even when nothing arrives.
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
      auto head_end = out.find("\r\n\r\n");
      auto length_at = out.find("Content-Length: ");
      // The answer is complete once it holds the headers, the 4 bytes of the blank line and the
      // announced body. With the headers ending at 120 and a length of 15, that is 139 bytes. With
      // until_close set, reading goes on until the peer closes or the time is up.
      if (!until_close && head_end != std::string::npos && length_at != std::string::npos && length_at < head_end &&
          out.size() >= head_end + 4 + std::stoul(out.substr(length_at + 16)))
        break;
    }
  }
  ::close(fd);
  return out;
}

std::string page_form_token(const std::string& html) {
  const std::string mark = "name=\"pt\" value=\"";
  auto at = html.find(mark);
  if (at == std::string::npos) return {};
  at += mark.size();
  return html.substr(at, html.find('"', at) - at);
}

int raw_status(const std::string& answer) {
  // The status follows the 9 characters of "HTTP/1.1 ", so 12 are needed to read it. Anything
  // shorter or different gives 0.
  if (answer.rfind("HTTP/1.", 0) != 0 || answer.size() < 12) return 0;
  return std::atoi(answer.substr(9, 3).c_str());
}

Account TestServer::register_owner(const std::string& org, const std::string& nick) {
  Account a;
  a.login = nick;
  a.password = "owner-password";
  Reply r = post("/api/register",
                 {{"orgName", org}, {"nick", nick}, {"email", nick + "@example.test"}, {"password", a.password}});
  if (r.status != 200) throw std::runtime_error("register failed: " + r.text);
  a.token = r.body["token"].get<std::string>();
  Reply me = get("/api/me", a.token);
  a.user_id = me.body["user"]["id"].get<std::string>();
  a.org_id = me.body["org"]["id"].get<std::string>();
  auto conn = service_->context().db.acquire();
  auto q = conn->query("SELECT person_id FROM users WHERE id = ?", a.user_id);
  if (q.step()) a.person_id = q.text(0);
  return a;
}

std::string TestServer::add_org(const std::string& name, int64_t credit_baht) {
  auto conn = service_->context().db.acquire();
  // Baht become satang here, so 3 is stored as 300.
  return db::create_org(*conn, name, "Studio", credit_baht * 100, false, service_->clock().now_ms());
}

Account TestServer::add_user(const std::string& org_id, const std::string& nick, const std::string& role,
                             int64_t cap_baht) {
  Account a;
  a.login = nick;
  a.password = "password-" + nick;
  a.org_id = org_id;
  {
    // The connection is released at the end of this block, before sign_in makes a request that
    // needs the database itself.
    auto conn = service_->context().db.acquire();
    int64_t now = service_->clock().now_ms();
    a.person_id =
        db::create_person(*conn, nick + "@example.test", hash_password(a.password, PasswordCost::Fast), false, now);
    db::NewUser u;
    u.person_id = a.person_id;
    u.org_id = org_id;
    u.nick = nick;
    u.role = role;
    u.cap_satang = cap_baht * 100;
    a.user_id = db::create_user(*conn, u, now);
  }
  a.token = sign_in(a.login, a.password);
  return a;
}

std::string TestServer::add_membership(const std::string& person_id, const std::string& org_id, const std::string& nick,
                                       const std::string& role) {
  // Adds a user for a person who already exists, so one login can belong to several organisations.
  // Nobody is signed in here.
  auto conn = service_->context().db.acquire();
  db::NewUser u;
  u.person_id = person_id;
  u.org_id = org_id;
  u.nick = nick;
  u.role = role;
  return db::create_user(*conn, u, service_->clock().now_ms());
}

std::string TestServer::sign_in(const std::string& login, const std::string& password, const std::string& user_id) {
  Json body = {{"login", login}, {"nick", login}, {"password", password}, {"remember", true}};
  // The user id says which membership to sign in to when the login has more than one.
  if (!user_id.empty()) body["userId"] = user_id;
  Reply r = post("/api/login", body);
  if (r.status != 200 || !r.body.contains("token")) throw std::runtime_error("sign-in failed: " + r.text);
  return r.body["token"].get<std::string>();
}

std::string DemoPlatform::token(const std::string& login, const std::string& org) {
  for (const auto& l : logins) {
    if (l.login != login || l.org != org) continue;
    Reply r = s.post("/api/login", {{"login", l.login}, {"password", l.password}});
    if (r.body.contains("token")) return r.body["token"];
    // A login with several memberships gets a list of choices and no token, so a second request
    // names the user id for the wanted organisation.
    for (const auto& c : r.body["choose"]) {
      if (c["org"] != org) continue;
      return s.post("/api/login", {{"login", l.login}, {"password", l.password}, {"userId", c["userId"]}})
          .body.value("token", "");
    }
  }
  return "";
}

}  // namespace orv::test
