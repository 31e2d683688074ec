// The app on Linux: GLib's user folders, the Secret Service, the GTK
// clipboard and executor, then the shell.
#include "platform/app.h"

#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "app/identity.h"
#include "app/policy.h"
#include "app/server_origin.h"
#include "commands/host_context.h"
#include "core/start_steps.h"
#include "media/recorder.h"
#include "net/local_files.h"
#include "platform/linux/gtk_executor.h"
#include "platform/linux/gtk_pasteboard.h"
#include "platform/linux/secret_store.h"
#include "platform/shell.h"

namespace fs = std::filesystem;

namespace orv {
namespace {

// How long closing waits for running commands after cancelling them.
constexpr auto kWorkLimit = std::chrono::milliseconds(800);

void restartSelf(char** argv) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = '\0';
    execv(self, argv);
  }
}

// The host's own services, made while the web view's processes start.
struct HostServices {
  HostServices(const char* env, const fs::path& data)
      : roots(data / "chosen-folders.json", data / "chosen-folders"),
        localFiles(roots, identity::kAppOrigin),
        localOn(localFiles.start()),
        shell{commands, executor, roots, {}} {
    startup::mark("chosen-folders-and-listener");
    ctx.serverOrigin = serverOrigin(env);
    ctx.hasEnvServer = env != nullptr;
    ctx.envServer = env ? env : "";
    ctx.localFilesBase = localOn ? localFiles.prefix() : "";
    ctx.roots = &roots;
    ctx.executor = &executor;
    ctx.credentials = &credentials;
    ctx.pasteboard = &pasteboard;
    ctx.cancel = executor.cancelFlag();
    ctx.recorder = &recorder;
    cmd::registerCommands(commands, ctx);
    shell.recorder = &recorder;
    shell.policy =
        contentPolicy(policyInputs(env, localOn ? std::optional<std::string>(localFiles.origin()) : std::nullopt));
  }
  HostServices(const HostServices&) = delete;
  HostServices& operator=(const HostServices&) = delete;

  RootSet roots;
  LocalFiles localFiles;
  bool localOn;
  // The platform services outlive the executor's workers (see runApp).
  gtk::SecretStore credentials;
  gtk::GtkPasteboard pasteboard;
  // Recordings in progress are aborted (their temporary files removed) when the services end.
  media::Recorder recorder{{fs::path(g_get_user_cache_dir()) / "orvane" / "recordings"}};
  gtk::GtkExecutor executor;
  cmd::HostContext ctx;
  cmd::Registry commands;
  ShellServices shell;
};

}  // namespace

int runApp(int argc, char** argv) {
  startup::mark("main");
  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) automation = identity::kAutomationBuild;
  }
  const char* env = std::getenv("ORVANE_SERVER");
  fs::path data = fs::path(g_get_user_data_dir()) / "orvane";
  fs::path cache = fs::path(g_get_user_cache_dir()) / "orvane";

  ShellConfig config;
  config.dataDir = (data / "webview").string();
  config.cacheDir = cache.string();
  config.automation = automation;
  config.devConsole = std::getenv("ORVANE_CONSOLE") != nullptr;

  std::optional<HostServices> host;
  bool restart = false;
  int rc = runShell(
      config, [&]() -> ShellServices& { return host.emplace(env, data).shell; }, restart);

  // The window is gone: stop every command before the context, registry and
  // services they use are destroyed. Transfers are cancelled and queued work
  // dropped; a command still running after the limit (a store that does not
  // answer) must not hold the exit, so the process ends without unwinding.
  if (host && !host->executor.shutdown(kWorkLimit)) {
    std::fprintf(stderr, "%s: ended with a command still running\n", identity::kProductName);
    std::fflush(stderr);
    if (restart) restartSelf(argv);
    std::_Exit(rc);
  }
  host.reset();
  if (rc != 0) return rc;
  if (restart) {
    restartSelf(argv);
    std::fprintf(stderr, "error while running %s: cannot restart\n", identity::kProductName);
    return 1;
  }
  return 0;
}

}  // namespace orv
