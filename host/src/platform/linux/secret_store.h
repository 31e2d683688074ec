// The credential store on Linux: the Secret Service through libsecret.
//
// libsecret's calls go over D-Bus and can wait forever (with a display but
// no session bus, D-Bus activation starts a keyring daemon that puts up a
// password prompt and the call waits for it). So every call here is the
// asynchronous form with a cancellable, started on a thread of our own that
// runs its own GLib main context (libsecret's callbacks arrive there, never
// on the UI's main loop). The calling worker waits with a time limit; at the
// limit the call is cancelled and counts as failed. With no session bus at
// all the store is simply unavailable: no bus is started on the display's
// behalf (it would outlive the app and prompt for a keyring password).
#pragma once
#include <chrono>
#include <memory>

#include "platform/credential_store.h"

namespace orv::gtk {

class SecretStore final : public CredentialStore {
 public:
  explicit SecretStore(std::chrono::milliseconds limit = std::chrono::seconds(4));
  ~SecretStore() override;
  SecretStore(const SecretStore&) = delete;
  SecretStore& operator=(const SecretStore&) = delete;

  Status save(const CredentialKey& key, const std::string& secret) override;
  std::optional<std::string> load(const CredentialKey& key) override;
  void clear(const CredentialKey& key) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orv::gtk
