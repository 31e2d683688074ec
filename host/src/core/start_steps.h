// Start-up step times for the benchmarks: when ORVANE_START_PROBE is set,
// the end of each named step is printed on stdout as
// `orvane-step <name> <milliseconds since the epoch>`.
#pragma once

namespace orv::startup {

void mark(const char* step);

}  // namespace orv::startup
