#include "platform/linux/downloads.h"

#include <glib.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/linux/channel.h"

namespace orv::gtk {

namespace fs = std::filesystem;

namespace {

// One download: its temporary file, and the two things it waits for (the
// bytes and the user's answer), which may end in either order.
struct PageDownload {
  LinuxShell* shell = nullptr;
  fs::path temp;
  std::string name;
  bool done = false;
  bool failed = false;
  bool answered = false;
  std::optional<std::string> target;
};

// A file name the dialog may propose: the last part only, never empty or hidden.
std::string safeName(const char* suggested) {
  std::string base = suggested ? fs::path(suggested).filename().string() : std::string();
  while (!base.empty() && base.front() == '.') base.erase(0, 1);
  return base.empty() ? std::string("download") : base;
}

// Moves the finished file into place; a rename across file systems becomes a copy.
void moveInto(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return;
  if (ec == std::errc::cross_device_link) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
      fs::remove(from, ec);
      return;
    }
  }
  std::fprintf(stderr, "orvane: cannot save the download to %s: %s\n", to.c_str(), ec.message().c_str());
  std::error_code ignore;
  fs::remove(from, ignore);
}

void settle(PageDownload* d) {
  if (!d->done || !d->answered) return;
  std::error_code ignore;
  if (!d->failed && d->target) moveInto(d->temp, *d->target);
  else fs::remove(d->temp, ignore);
  delete d;
}

gboolean decideDestination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* d = static_cast<PageDownload*>(data);
  d->name = safeName(suggested);
  gchar* uri = g_filename_to_uri(d->temp.c_str(), nullptr, nullptr);
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  askSavePath(*d->shell, d->name, [d](std::optional<std::string> path) {
    d->answered = true;
    d->target = std::move(path);
    settle(d);
  });
  return TRUE;
}

void downloadFailed(WebKitDownload*, GError*, gpointer data) { static_cast<PageDownload*>(data)->failed = true; }

void downloadFinished(WebKitDownload*, gpointer data) {
  auto* d = static_cast<PageDownload*>(data);
  d->done = true;
  // Failed before a destination was asked for: no dialog will answer.
  if (d->failed && d->name.empty()) d->answered = true;
  settle(d);
}

void downloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* shell = static_cast<LinuxShell*>(data);
  fs::path dir = fs::path(shell->config.cacheDir) / "downloads";
  std::error_code ec;
  fs::create_directories(dir, ec);
  fs::permissions(dir, fs::perms::owner_all, ec);
  gchar* rnd = g_uuid_string_random();
  auto* d = new PageDownload{shell, dir / (std::string(rnd) + ".part"), "", false, false, false, std::nullopt};
  g_free(rnd);
  g_signal_connect(download, "decide-destination", G_CALLBACK(decideDestination), d);
  g_signal_connect(download, "failed", G_CALLBACK(downloadFailed), d);
  g_signal_connect(download, "finished", G_CALLBACK(downloadFinished), d);
}

}  // namespace

bool isPageDownload(const char* uri) {
  if (!uri) return false;
  std::string u(uri);
  return u.rfind("data:", 0) == 0 || u.rfind("blob:", 0) == 0;
}

void watchDownloads(WebKitWebContext* ctx, LinuxShell& shell) {
  g_signal_connect(ctx, "download-started", G_CALLBACK(downloadStarted), &shell);
}

}  // namespace orv::gtk
