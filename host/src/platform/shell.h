// The platform's web-view shell: one window whose web view shows the app's
// documents, a command channel to the registry and the host facilities.
// Each platform implements runShell in its own folder.
#pragma once
#include <functional>
#include <string>

#include "commands/registry.h"
#include "core/roots.h"

namespace orv {

struct ShellConfig {
  std::string policy;           // content security policy for every document
  std::string dataDir;          // web view storage (local storage survives restarts)
  std::string cacheDir;
  bool automation = false;      // let WebKitWebDriver drive the window (test builds only)
  bool devConsole = false;      // console messages to stdout
};

struct ShellServices {
  const cmd::Registry& commands;
  cmd::Executor& executor;
  RootSet& pickedRoots;         // folders and files chosen through host dialogs
};

// Runs the window until it closes. Returns the process exit code; sets
// `restart` when the page asked for a restart.
int runShell(const ShellConfig& config, ShellServices& services, bool& restart);

}  // namespace orv
