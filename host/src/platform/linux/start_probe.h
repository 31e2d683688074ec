// Start-up figures for the benchmarks: when ORVANE_START_PROBE is set, the
// page's load-event and first-paint times (milliseconds since the epoch) are
// printed once on stdout as `orvane-start {"load":…,"paint":…}`.
#pragma once
#include <webkit2/webkit2.h>

namespace orv::gtk {
void watchStartup(WebKitWebView* view);
}
