// The full command set, registered at start.
#include "commands/host_context.h"

namespace orv::cmd {

void registerAppCommands(Registry& reg, HostContext& ctx);

void registerCommands(Registry& reg, HostContext& ctx) {
  registerAppCommands(reg, ctx);
}

}  // namespace orv::cmd
