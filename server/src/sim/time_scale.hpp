// The rehearsal time scale: every simulated delay (job start, render progress,
// provider round trips) is its realistic length times the scale, so tests run
// with a small scale and `make run` feels like the real service.
#pragma once
#include <algorithm>
#include <chrono>

namespace orv::sim {

inline std::chrono::milliseconds scaled(double scale, std::chrono::milliseconds realistic) {
  double ms = static_cast<double>(realistic.count()) * std::clamp(scale, 0.0, 100.0);
  return std::chrono::milliseconds(static_cast<long long>(ms));
}

}  // namespace orv::sim
