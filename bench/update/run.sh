#!/usr/bin/env bash
# The updater's download, check and install of a 20 MB bundle against curl -o
# plus sha512sum, and the signature check of 200 MB against SHA-512 alone.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${ORV_BUILD:-$PWD/build}
exec "$BUILD/bin/bench-update"
