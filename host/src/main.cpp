// Orvane: one window whose web view shows the app's documents.
#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/identity.h"
#include "app/policy.h"
#include "app/server_origin.h"
#include "commands/host_context.h"
#include "net/local_files.h"
#include "platform/linux/gtk_executor.h"
#include "platform/linux/gtk_pasteboard.h"
#include "platform/linux/secret_store.h"
#include "platform/shell.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) automation = orv::identity::kAutomationBuild;
  }
  const char* env = std::getenv("ORVANE_SERVER");
  fs::path data = fs::path(g_get_user_data_dir()) / "orvane";
  fs::path cache = fs::path(g_get_user_cache_dir()) / "orvane";

  orv::RootSet roots(data / "chosen-folders");
  orv::LocalFiles localFiles(roots, orv::identity::kAppOrigin);
  bool localOn = localFiles.start();

  // The platform services outlive the executor, whose workers may still be
  // running a command that uses them when main returns.
  orv::gtk::SecretStore credentials;
  orv::gtk::GtkPasteboard pasteboard;
  orv::gtk::GtkExecutor executor;
  orv::cmd::HostContext ctx;
  ctx.serverOrigin = orv::serverOrigin(env);
  ctx.hasEnvServer = env != nullptr;
  ctx.envServer = env ? env : "";
  ctx.localFilesBase = localOn ? localFiles.prefix() : "";
  ctx.roots = &roots;
  ctx.executor = &executor;
  ctx.credentials = &credentials;
  ctx.pasteboard = &pasteboard;
  orv::cmd::Registry commands;
  orv::cmd::registerCommands(commands, ctx);

  orv::ShellConfig config;
  config.policy = orv::contentPolicy(
      orv::policyInputs(env, localOn ? std::optional<std::string>(localFiles.origin()) : std::nullopt));
  config.dataDir = (data / "webview").string();
  config.cacheDir = cache.string();
  config.automation = automation;
  config.devConsole = std::getenv("ORVANE_CONSOLE") != nullptr;

  orv::ShellServices services{commands, executor, roots};
  bool restart = false;
  int rc = orv::runShell(config, services, restart);
  if (rc != 0) return rc;
  if (restart) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
      self[n] = '\0';
      execv(self, argv);
    }
    std::fprintf(stderr, "error while running %s: cannot restart\n", orv::identity::kProductName);
    return 1;
  }
  return 0;
}
