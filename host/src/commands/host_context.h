// What the native commands work with: the server origin, the folders the
// user chose, and where main-thread and background work runs.
#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "commands/registry.h"
#include "core/roots.h"
#include "platform/credential_store.h"
#include "platform/pasteboard.h"

namespace orv::media {
class Recorder;
}

namespace orv::cmd {

struct HostContext {
  std::string serverOrigin;  // server_url's answer
  std::string envServer;     // ORVANE_SERVER as given (may be unset or refused)
  bool hasEnvServer = false;
  std::string localFilesBase;  // URL prefix of the local-file listener ("" when off)
  RootSet* roots = nullptr;
  Executor* executor = nullptr;
  CredentialStore* credentials = nullptr;     // the sign-in token store (none: saving fails)
  Pasteboard* pasteboard = nullptr;           // the system clipboard (none: copies fail)
  const std::atomic<bool>* cancel = nullptr;  // set when the app closes: transfers end at once
  media::Recorder* recorder = nullptr;        // canvas recordings (none: recording fails)
  std::filesystem::path executable;           // the running build's file, resolved at start
  std::filesystem::path reportsDir;           // where view_report writes report documents (the app's cache)
  // Opens a document the host wrote with the system's viewer (from any thread).
  std::function<void(const std::filesystem::path& file)> openDocument;
  // Sends an event to the page's ovHost.listen handlers (from any thread).
  std::function<void(const std::string& event, const Json& data)> emit;
};

// The credential-store entry of the sign-in token for `serverOrigin`: the
// account is "session" for the build's default origin and "session <origin>"
// for an overriding one, so a production token never goes to a test server.
CredentialKey tokenKey(const std::string& serverOrigin);

// Registers every native command.
void registerCommands(Registry& reg, HostContext& ctx);

}  // namespace orv::cmd
