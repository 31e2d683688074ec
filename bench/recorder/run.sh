#!/usr/bin/env bash
# The host's recorder on 1280 × 720 JPEG frames against real time and against
# gst-launch-1.0 running the same pipeline on the same frames; then the page's
# frame time while recording, in the real window.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${ORV_BUILD:-$PWD/build}
"$BUILD/bin/bench-recorder"
ORV_BUILD="$BUILD" NO_AT_BRIDGE=1 node bench/recorder/page.bench.mjs
