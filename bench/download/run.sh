#!/usr/bin/env bash
# download_to against curl -o on a 200 MB file from a loopback server; the
# program makes and removes its own temporary folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${ORV_BUILD:-$PWD/build}
exec "$BUILD/bin/bench-download"
