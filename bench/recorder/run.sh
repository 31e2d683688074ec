#!/usr/bin/env bash
# The host's recorder on 1280 × 720 JPEG frames against real time and against
# gst-launch-1.0 running the same pipeline on the same frames. The page's
# frame time while recording is page.bench.mjs (run on its own by make bench).
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${ORV_BUILD:-$PWD/build}
exec "$BUILD/bin/bench-recorder"
