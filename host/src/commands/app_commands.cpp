// Commands about the app itself.
#include "app/build_stamp.h"
#include "app/identity.h"
#include "commands/host_context.h"

namespace orv::cmd {

void registerAppCommands(Registry& reg, HostContext& ctx) {
  reg.add({"app_version", {}, Kind::Immediate, [](const Json&) { return Outcome::of(stamp::version()); }});
  reg.add({"local_files_base", {}, Kind::Immediate, [&ctx](const Json&) { return Outcome::of(ctx.localFilesBase); }});
  // The accepted ORVANE_SERVER origin, else the build's default.
  reg.add({"server_url", {}, Kind::Immediate, [&ctx](const Json&) { return Outcome::of(ctx.serverOrigin); }});
}

}  // namespace orv::cmd
