// orvane-policy: prints the content policy the app sends with its documents
// for the current ORVANE_SERVER (and an optional local-files origin), so
// browser tests serve the documents under exactly the app's policy.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/policy.h"

int main(int argc, char** argv) {
  std::optional<std::string> local;
  if (argc > 1) local = argv[1];
  std::puts(orv::contentPolicy(orv::policyInputs(std::getenv("ORVANE_SERVER"), local)).c_str());
  return 0;
}
