// The full command set, registered at start.
#include "commands/host_context.h"

namespace orv::cmd {

// Declared here rather than in a header, so a new command group needs both a declaration and a
// call below.
void registerAppCommands(Registry& reg, HostContext& ctx);
void registerTokenCommands(Registry& reg, HostContext& ctx);
void registerFileCommands(Registry& reg, HostContext& ctx);
void registerDownloadCommands(Registry& reg, HostContext& ctx);
void registerClipboardCommands(Registry& reg, HostContext& ctx);
void registerRecordCommands(Registry& reg, HostContext& ctx);
void registerUpdateCommands(Registry& reg, HostContext& ctx);

// The app, clipboard and download groups store handlers that hold ctx by reference, so ctx must
// outlive every use of those handlers.
void registerCommands(Registry& reg, HostContext& ctx) {
  registerAppCommands(reg, ctx);
  registerTokenCommands(reg, ctx);
  registerFileCommands(reg, ctx);
  registerDownloadCommands(reg, ctx);
  registerClipboardCommands(reg, ctx);
  registerRecordCommands(reg, ctx);
  registerUpdateCommands(reg, ctx);
}

}  // namespace orv::cmd
