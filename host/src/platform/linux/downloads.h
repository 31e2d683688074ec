// Downloads the page starts itself: an anchor with a download attribute on a
// data: or blob: address (the usage log's CSV, the local usage report).
#pragma once
#include <webkit2/webkit2.h>

#include "platform/linux/shell_state.h"

namespace orv::gtk {

// True for the addresses a page-initiated download uses.
bool isPageDownload(const char* uri);

// Handles the web context's downloads: WebKit writes the bytes to a temporary
// file in the cache folder at once (the page may release a blob address a
// few seconds later, long before someone finishes a dialog), the save dialog
// asks where with the page's file name, and the finished file is moved there
// (copied across file systems) or deleted on cancel or failure.
void watchDownloads(WebKitWebContext* ctx, LinuxShell& shell);

}  // namespace orv::gtk
