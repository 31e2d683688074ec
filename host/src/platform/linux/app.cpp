// The app on Linux: GLib's user folders, the Secret Service, the GTK
// clipboard and executor, then the shell.
#include "platform/app.h"

#include <gio/gio.h>
#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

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

// How long a restart waits for the web view's processes to end.
constexpr auto kChildrenLimit = std::chrono::seconds(5);

// The running build's file, read at start: once an update has been renamed
// over it, /proc/self/exe names the old, deleted file.
fs::path executablePath() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p;
}

// The number of this process's children still running (zombies aside).
int runningChildren() {
  const std::string self = std::to_string(getpid());
  int count = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!in || !std::getline(in, line)) continue;
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state, parent;
    rest >> state >> parent;
    if (parent == self && state != "Z" && state != "X") ++count;
  }
  return count;
}

// Starts the build at `exe` in place of this process (same id, arguments
// and environment), once the web view's processes that hold the web data
// folder have ended or the limit has passed.
void restartSelf(const fs::path& exe, char** argv) {
  auto until = std::chrono::steady_clock::now() + kChildrenLimit;
  while (runningChildren() > 0 && std::chrono::steady_clock::now() < until) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!exe.empty()) execv(exe.c_str(), argv);
}

// The host's own services, made while the web view's processes start.
struct HostServices {
  HostServices(const char* env, const fs::path& data, const fs::path& exe, bool automation)
      : roots(data / "chosen-folders.json", data / "chosen-folders"),
        localFiles(roots, identity::kAppOrigin),
        localOn(localFiles.start()),
        shell{commands, executor, roots, {}, {}, {}} {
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
    ctx.executable = exe;
    ctx.reportsDir = fs::path(g_get_user_cache_dir()) / "orvane" / "reports";
    ctx.openDocument = [this, automation](const fs::path& file) { openDocument(file, automation); };
    // Events reach the page on the main thread, while the web view lives.
    ctx.emit = [this](const std::string& event, const cmd::Json& data) {
      executor.toMain([this, event, text = data.dump()] {
        if (shell.emit) shell.emit(event, text);
      });
    };
    cmd::registerCommands(commands, ctx);
    shell.recorder = &recorder;
    shell.policy =
        contentPolicy(policyInputs(env, localOn ? std::optional<std::string>(localFiles.origin()) : std::nullopt));
  }
  HostServices(const HostServices&) = delete;

  // Opens a document with the system's viewer on the main thread. Automation
  // builds run under test: with ORV_OPENED_DOCUMENTS set, the path is added
  // to that file instead, so a test sees what would have opened.
  void openDocument(const fs::path& file, bool automation) {
    const char* log = std::getenv("ORV_OPENED_DOCUMENTS");
    if (identity::kAutomationBuild && automation && log && *log) {
      std::ofstream(log, std::ios::app) << file.string() << '\n';
      return;
    }
    executor.toMain([path = file.string()] {
      GError* err = nullptr;
      gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &err);
      if (uri && !g_app_info_launch_default_for_uri(uri, nullptr, &err)) {
        std::fprintf(stderr, "%s: no viewer opened %s\n", identity::kProductName, path.c_str());
      }
      g_free(uri);
      g_clear_error(&err);
    });
  }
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
  const fs::path exe = executablePath();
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
      config, [&]() -> ShellServices& { return host.emplace(env, data, exe, automation).shell; }, restart);

  // The window is gone: stop every command before the context, registry and
  // services they use are destroyed. Transfers are cancelled and queued work
  // dropped; a command still running after the limit (a store that does not
  // answer) must not hold the exit, so the process ends without unwinding.
  if (host && !host->executor.shutdown(kWorkLimit)) {
    std::fprintf(stderr, "%s: ended with a command still running\n", identity::kProductName);
    std::fflush(stderr);
    if (restart) restartSelf(exe, argv);
    std::_Exit(rc);
  }
  host.reset();
  if (rc != 0) return rc;
  if (restart) {
    restartSelf(exe, argv);
    std::fprintf(stderr, "error while running %s: cannot restart\n", identity::kProductName);
    return 1;
  }
  return 0;
}

}  // namespace orv
