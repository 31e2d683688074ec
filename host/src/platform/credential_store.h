// The platform's credential store: one secret per (service, account).
// Calls block the calling worker thread (never the main thread) for at most
// the store's own time limit.
#pragma once
#include <optional>
#include <string>

#include "core/result.h"

namespace orv {

struct CredentialKey {
  std::string service;
  std::string account;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Creates or replaces the item.
  virtual Status save(const CredentialKey& key, const std::string& secret) = 0;
  // The secret; nothing when there is none or the store failed in any way.
  virtual std::optional<std::string> load(const CredentialKey& key) = 0;
  // Removes the item; failures (no item, no store) are ignored.
  virtual void clear(const CredentialKey& key) = 0;
};

}  // namespace orv
