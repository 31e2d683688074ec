#!/usr/bin/env bash
# Runs the clipboard tests on a private X display (Xvfb through xvfb-run,
# which stops the server afterwards) with no session bus to autolaunch.
# Usage: run_clipboard_tests.sh <test binary>
set -uo pipefail
export NO_AT_BRIDGE=1
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY
work=$(mktemp -d "${TMPDIR:-/tmp}/orv-clip-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work"
xvfb-run -a -s "-nolisten tcp -screen 0 640x480x24" "$1"
