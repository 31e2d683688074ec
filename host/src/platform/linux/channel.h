// The page ↔ host channel on WebKitGTK: the document-start script that
// defines window.ovHost, and the script-message handler that answers it.
#pragma once
#include <webkit2/webkit2.h>

#include "platform/shell.h"

namespace orv::gtk {

void installChannel(WebKitUserContentManager* ucm, ShellServices& services);
void setChannelView(WebKitWebView* view);
void setRestartFlag(bool* flag);

// The facilities the page reaches as ovHost.openUrl, pickFolder, saveDialog,
// restart and startWindowDrag (checked by their own registry).
void registerFacilities(cmd::Registry& facilities, RootSet& roots);

}  // namespace orv::gtk
