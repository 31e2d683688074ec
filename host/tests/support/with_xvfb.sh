#!/usr/bin/env bash
# Runs a command on a private Xvfb display and stops the server afterwards.
# The server picks a free display itself (-displayfd), so suites running in
# parallel never race for a display number.
# Usage: with_xvfb.sh <command> [args...]
set -uo pipefail
dir=$(mktemp -d "${TMPDIR:-/tmp}/orv-xvfb-XXXXXX")
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$dir/display" 2>/dev/null &
xvfb=$!
stop() {
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
for _ in $(seq 200); do
  [ -s "$dir/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
num=$(tr -dc '0-9' <"$dir/display")
if [ -z "$num" ]; then
  echo "Xvfb did not start" >&2
  stop
  exit 1
fi
DISPLAY=":$num" "$@"
rc=$?
stop
exit $rc
