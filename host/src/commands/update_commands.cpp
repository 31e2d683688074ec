// update_check and update_install: the app's own updates from its server.
// Both are background work; the install reports progress to the page as
// "update" events ({event: "Started" | "Progress" | "Finished", data}).
#include <memory>

#include "app/build_stamp.h"
#include "app/identity.h"
#include "commands/host_context.h"
#include "update/updater.h"

namespace orv::cmd {

void registerUpdateCommands(Registry& reg, HostContext& ctx) {
  auto updater = std::make_shared<update::Updater>([&ctx] {
    update::Config c;
    c.origin = ctx.serverOrigin;
    c.endpoint = identity::kUpdateEndpoint;
    c.version = stamp::version();
    c.arch = update::hostArch();
    c.key = stamp::updateKey();
    c.executable = ctx.executable;
    c.cancel = ctx.cancel;
    return c;
  });
  reg.add({"update_check", {}, Kind::Background, [updater](const Json&) -> Outcome {
             auto r = updater->check();
             if (!r.ok) return r.failure();
             return Outcome::of(r.value);
           }});
  reg.add({"update_install",
           {{"rid", ArgType::Text}},
           Kind::Background,
           [updater, &ctx](const Json& a) -> Outcome {
             if (ctx.executable.empty()) return fail("the app's own file is not known");
             auto emit = [&ctx](const std::string& event, const Json& data) {
               if (ctx.emit) ctx.emit("update", {{"event", event}, {"data", data}});
             };
             auto done = updater->install(a["rid"].get<std::string>(), emit);
             if (!done.ok) return done.failure();
             return Outcome::of(nullptr);
           },
           Lane::Transfer});
}

}  // namespace orv::cmd
