// The recorder's path on the app scheme: `orvane://app/__rec/<id>/<seq>?t=<ms>`
// takes one JPEG frame (POST), `orvane://app/__rec/<id>/take.webm` reads the
// finished take back once (GET).
#pragma once
#include <webkit2/webkit2.h>

#include "platform/linux/shell_state.h"

namespace orv::gtk {

// True when `path` is on the recorder's path (the request is then answered here).
bool isRecordPath(const char* path);
void serveRecordRequest(WebKitURISchemeRequest* request, LinuxShell& shell);

// Aborts the page's recordings whenever the view starts loading another page.
void watchRecordings(LinuxShell& shell);

}  // namespace orv::gtk
