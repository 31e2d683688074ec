// The page ↔ host channel on WebKitGTK: the document-start script that
// defines window.ovHost, and the script-message handler that answers it.
#pragma once
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/linux/shell_state.h"

namespace orv::gtk {

// Registers the handler and the document-start script (which carries the
// shell's channel key) on `ucm`.
void installChannel(WebKitUserContentManager* ucm, LinuxShell& shell);

// The facilities the page reaches as ovHost.openUrl, pickFolder, saveDialog,
// restart and startWindowDrag (checked by their own registry).
void registerFacilities(LinuxShell& shell);

// Shows the save dialog for `name` (answered from the automation file in
// test builds, like every dialog) and gives the chosen path, or nothing on
// Cancel. The chosen file joins the folders the file commands may use.
void askSavePath(LinuxShell& shell, const std::string& name, std::function<void(std::optional<std::string>)> done);

// Sends an application event to the page (main thread only).
void emitToPage(LinuxShell& shell, const std::string& event, const std::string& jsonPayload);

}  // namespace orv::gtk
