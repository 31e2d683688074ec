// The platform's web-view shell: one window whose web view shows the app's
// documents, a command channel to the registry and the host facilities.
// Each platform implements runShell in its own folder.
#pragma once
#include <functional>
#include <string>

#include "commands/registry.h"
#include "core/roots.h"

namespace orv {

namespace media {
class Recorder;
}

struct ShellConfig {
  std::string dataDir;  // web view storage (local storage survives restarts)
  std::string cacheDir;
  bool automation = false;  // let WebKitWebDriver drive the window (test builds only)
  bool devConsole = false;  // console messages to stdout
};

// What the page reaches: documents under `policy`, commands, and the folders
// chosen through host dialogs.
struct ShellServices {
  const cmd::Registry& commands;
  cmd::Executor& executor;
  RootSet& pickedRoots;
  std::string policy;                   // content security policy for every document
  media::Recorder* recorder = nullptr;  // canvas recordings, reached through the app scheme
  // Set by the shell while its web view lives: sends an event (JSON text) to
  // the page's ovHost.listen handlers. Main thread only.
  std::function<void(const std::string& event, const std::string& json)> emit;
};

// Makes the services. The shell calls it once, after it has asked for the
// first document and before it serves anything, so the app's own set-up runs
// while the web view's processes start.
using ServicesReady = std::function<ShellServices&()>;

// Runs the window until it closes. Returns the process exit code; sets
// `restart` when the page asked for a restart.
int runShell(const ShellConfig& config, const ServicesReady& ready, bool& restart);

}  // namespace orv
