// Folder and file commands for library sync and export: ensure_dir,
// path_exists, paths_exist, rename_path. Background work; every path must lie
// inside a folder the user chose (commands/path_rules.h).
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "commands/host_context.h"
#include "commands/path_rules.h"

namespace fs = std::filesystem;

namespace orv::cmd {
namespace {

// Throws the refusal text (the registry turns it into the command's failure).
fs::path allowed(const HostContext& ctx, const Json& text, LastPart last) {
  if (!ctx.roots) throw std::runtime_error("no folder has been chosen in the app");
  auto r = allowPath(*ctx.roots, text.get<std::string>(), last);
  if (auto* refusal = std::get_if<std::string>(&r)) throw std::runtime_error(*refusal);
  return std::get<AllowedPath>(r).path;
}

bool pathExists(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;  // follows links; a broken link is false
}

Outcome ensureDir(const HostContext& ctx, const Json& a) {
  fs::path p = allowed(ctx, a["path"], LastPart::Follow);
  std::error_code ec;
  // Each new folder is made with 0777 before the process's umask.
  fs::create_directories(p, ec);
  if (ec) return Outcome::fail(ec.message());
  if (!fs::is_directory(p, ec)) return Outcome::fail(std::make_error_code(std::errc::not_a_directory).message());
  return Outcome::of(nullptr);
}

Outcome renamePath(const HostContext& ctx, const Json& a) {
  fs::path from = allowed(ctx, a["from"], LastPart::Keep);
  fs::path to = allowed(ctx, a["to"], LastPart::Keep);
  if (auto refusal = refuseUnlessSameRoot(*ctx.roots, from, to)) return Outcome::fail(*refusal);
  // The platform's rename: replaces a file at `to`, fails across file systems.
  if (std::rename(from.c_str(), to.c_str()) != 0) return Outcome::fail(std::system_category().message(errno));
  return Outcome::of(nullptr);
}

}  // namespace

void registerFileCommands(Registry& reg, HostContext& ctx) {
  reg.add({"ensure_dir", {{"path", ArgType::Text}}, Kind::Background,
           [&ctx](const Json& a) { return ensureDir(ctx, a); }});
  reg.add({"path_exists", {{"path", ArgType::Text}}, Kind::Background,
           [&ctx](const Json& a) { return Outcome::of(pathExists(allowed(ctx, a["path"], LastPart::Follow))); }});
  reg.add({"paths_exist", {{"paths", ArgType::TextList}}, Kind::Background, [&ctx](const Json& a) {
             Json out = Json::array();
             for (const Json& p : a["paths"]) out.push_back(pathExists(allowed(ctx, p, LastPart::Follow)));
             return Outcome::of(out);
           }});
  reg.add({"rename_path", {{"from", ArgType::Text}, {"to", ArgType::Text}}, Kind::Background,
           [&ctx](const Json& a) { return renamePath(ctx, a); }});
}

}  // namespace orv::cmd
