// Joining from links: POST /api/invite/{token}, /api/invite/{token}/link,
// /api/org-invites/{token}.
#include "api/areas.hpp"
#include "api/joining.hpp"
#include "http/fields.hpp"

namespace orv::api {

namespace {

// Link tokens are URL-safe Base64.
const std::string kToken = "([A-Za-z0-9_-]{1,200})";

// An empty email is turned into an absent one, so accept_invite sees a single form of "not given".
Json accept(http::Call& c) {
  auto email = fields::opt_text(c.body, "email");
  if (email && email->empty()) email.reset();
  return {{"token", accept_invite(c, c.arg(1), email, fields::raw_text(c.body, "password"))}};
}

// Unlike accept, this takes the login of an account along with its password, and answers with a
// token in the same shape.
Json link(http::Call& c) {
  return {{"token", link_invite(c, c.arg(1), fields::text(c.body, "login"), fields::raw_text(c.body, "password"))}};
}

Json found_org(http::Call& c) {
  return {{"token", accept_org_invite(c, c.arg(1), fields::text(c.body, "orgName"), fields::text(c.body, "nick"),
                                      fields::text(c.body, "email"), fields::raw_text(c.body, "password"))}};
}

}  // namespace

// The three routes share one set of options. They are public because the link's token stands in
// for a sign-in, which the caller may not have yet.
void add_invites(http::Router& r) {
  using http::Access;
  http::Route joining{.access = Access::Public, .own_tx = true, .hashes = true};
  r.post("/api/invite/" + kToken, joining, accept);
  r.post("/api/invite/" + kToken + "/link", joining, link);
  r.post("/api/org-invites/" + kToken, joining, found_org);
}

}  // namespace orv::api
