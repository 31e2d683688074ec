// The content security policy sent with every served document.
#pragma once
#include <optional>
#include <string>

namespace orv {

struct PolicyInputs {
  std::string apiOrigin;                  // the build's default API origin
  std::string devApiOrigin;               // the loopback development server (port 8787)
  std::string fxOrigin;                   // the exchange-rate feed
  std::optional<std::string> override;    // an accepted ORVANE_SERVER origin
  std::optional<std::string> localFiles;  // the loopback origin that serves mirror files
};

// Inputs from the build identity, the ORVANE_SERVER value (checked; a refused
// value is ignored) and the local-file listener's origin when it runs.
PolicyInputs policyInputs(const char* orvaneServer, std::optional<std::string> localFiles);

// Pure: the same inputs always give the same policy text.
std::string contentPolicy(const PolicyInputs& in);

}  // namespace orv
