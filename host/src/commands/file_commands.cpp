// Folder and file commands for library sync and export: ensure_dir,
// path_exists, paths_exist, rename_path. Background work; every path must lie
// inside a folder the user chose (commands/path_rules.h) and is reached from
// that folder without leaving it (commands/beneath.h).
#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include "commands/beneath.h"
#include "commands/host_context.h"
#include "commands/path_rules.h"

namespace fs = std::filesystem;

namespace orv::cmd {
namespace {

// A null roots pointer refuses every path. The registry has already checked that the argument is a
// string, which get needs to avoid throwing.
Result<RootedPath> allowed(const HostContext& ctx, const Json& text, LastPart last) {
  if (!ctx.roots) return fail("no folder has been chosen in the app");
  return allowPath(*ctx.roots, text.get<std::string>(), last);
}

// Follow resolves links in the whole path, and a tail that does not exist yet is accepted. With
// root /d and only /d on disk, "/d/a/b/" becomes relative "a/b", which makeDirsBeneath receives
// with its root.
Outcome ensureDir(const HostContext& ctx, const Json& a) {
  auto p = allowed(ctx, a["path"], LastPart::Follow);
  if (!p.ok) return p.failure();
  if (auto made = makeDirsBeneath(p.value); !made.ok) return made.failure();
  return Outcome::of(nullptr);
}

// False means nothing is at an allowed path; a path outside the chosen folders is a failure
// instead.
Outcome pathExists(const HostContext& ctx, const Json& a) {
  auto p = allowed(ctx, a["path"], LastPart::Follow);
  if (!p.ok) return p.failure();
  auto there = existsBeneath(p.value);
  if (!there.ok) return there.failure();
  return Outcome::of(there.value);
}

Outcome pathsExist(const HostContext& ctx, const Json& a) {
  Json out = Json::array();
  // Answers keep the list's order, and an empty list gives an empty array. One refused path ends
  // the whole call with its error.
  for (const Json& text : a["paths"]) {
    auto one = pathExists(ctx, Json{{"path", text}});
    if (!one.ok) return one;
    out.push_back(one.value);
  }
  return Outcome::of(out);
}

// Keep leaves a link in the last part unresolved, so the link itself is renamed and not its
// target.
Outcome renamePath(const HostContext& ctx, const Json& a) {
  auto from = allowed(ctx, a["from"], LastPart::Keep);
  if (!from.ok) return from.failure();
  auto to = allowed(ctx, a["to"], LastPart::Keep);
  if (!to.ok) return to.failure();
  if (from.value.root != to.value.root) {
    return fail("\"" + from.value.full().string() + "\" and \"" + to.value.full().string() +
                "\" are not inside the same chosen folder");
  }
  // renameat gets the two opened parents plus bare names, "b.txt" for relative "a/b.txt", so it
  // looks up no folder part by path. Both handles must live until that call.
  auto fromDir = openParentBeneath(from.value);
  if (!fromDir.ok) return fromDir.failure();
  auto toDir = openParentBeneath(to.value);
  if (!toDir.ok) return toDir.failure();
  // The platform's rename: replaces a file at `to`, fails across file systems.
  if (::renameat(fromDir.value.get(), from.value.relative.filename().c_str(), toDir.value.get(),
                 to.value.relative.filename().c_str()) != 0) {
    return fail(errnoText(errno));
  }
  return Outcome::of(nullptr);
}

}  // namespace

// The handlers keep a reference to ctx and run on workers later, so ctx must outlive the registry
// and any queued work.
void registerFileCommands(Registry& reg, HostContext& ctx) {
  reg.add(
      {"ensure_dir", {{"path", ArgType::Text}}, Kind::Background, [&ctx](const Json& a) { return ensureDir(ctx, a); }});
  reg.add({"path_exists", {{"path", ArgType::Text}}, Kind::Background, [&ctx](const Json& a) {
             return pathExists(ctx, a);
           }});
  reg.add({"paths_exist", {{"paths", ArgType::TextList}}, Kind::Background, [&ctx](const Json& a) {
             return pathsExist(ctx, a);
           }});
  reg.add({"rename_path", {{"from", ArgType::Text}, {"to", ArgType::Text}}, Kind::Background, [&ctx](const Json& a) {
             return renamePath(ctx, a);
           }});
}

}  // namespace orv::cmd
