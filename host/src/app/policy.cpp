/*
 * Builds the Content-Security-Policy text in two steps: policyInputs gathers the origins, and
 * contentPolicy joins them into directives from those values alone.
 */
#include "app/policy.h"

#include <vector>

#include "app/identity.h"
#include "app/server_origin.h"

namespace orv {

PolicyInputs policyInputs(const char* orvaneServer, std::optional<std::string> localFiles) {
  PolicyInputs in;
  in.apiOrigin = identity::kDefaultApiOrigin;
  in.devApiOrigin = identity::kDevApiOrigin;
  in.fxOrigin = identity::kFxOrigin;
  // A null or refused value leaves override empty, and contentPolicy then lists just the two
  // built-in servers.
  if (orvaneServer) in.override = checkServerOverride(orvaneServer);
  in.localFiles = std::move(localFiles);
  return in;
}

std::string contentPolicy(const PolicyInputs& in) {
  // Servers the page may load media from and connect to, without repeats.
  std::vector<std::string> servers{in.apiOrigin, in.devApiOrigin};
  if (in.override && *in.override != in.apiOrigin && *in.override != in.devApiOrigin) {
    servers.push_back(*in.override);
  }
  auto join = [](std::string head, const std::vector<std::string>& tail) {
    for (const auto& s : tail) head += " " + s;
    return head;
  };
  // The leading space is part of the value, so an absent origin adds nothing to the lists below.
  std::string local = in.localFiles ? " " + *in.localFiles : "";
  std::string media = join("'self'" + local + " data: blob:", servers);
  // Without the data: and blob: sources that media has, the page can show such URLs but not fetch
  // them.
  std::string connect = join("'self'" + local, servers);
  if (in.fxOrigin != in.apiOrigin) connect += " " + in.fxOrigin;

  return "default-src 'self'; img-src " + media + "; media-src " + media +
         "; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline'; connect-src " + connect +
         "; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

}  // namespace orv
