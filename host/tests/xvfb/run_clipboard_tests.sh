#!/usr/bin/env bash
# Runs the clipboard tests on a private X display (Xvfb, stopped
# afterwards) with no session bus to autolaunch.
# Usage: run_clipboard_tests.sh <test binary>
set -uo pipefail
export NO_AT_BRIDGE=1
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
work=$(mktemp -d "${TMPDIR:-/tmp}/orv-clip-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work"
bash "$(dirname "$0")/../support/with_xvfb.sh" "$1"
