#!/usr/bin/env bash
# Starts orvane-server on a free loopback port with a fresh demo database and
# runs the service benchmark against it. Prints figures only; never fails on
# a slow result.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${ORV_BUILD:-$PWD/build}
SERVER="$BUILD/bin/orvane-server"
BENCH="$BUILD/bin/orvane-server-bench"
[ -x "$SERVER" ] && [ -x "$BENCH" ] || { echo "server bench: build first ($SERVER, $BENCH)"; exit 1; }

TMP=$(mktemp -d)
"$SERVER" --port 0 --data "$TMP/data" --demo >"$TMP/out" 2>"$TMP/err" &
PID=$!
trap 'kill "$PID" 2>/dev/null; wait "$PID" 2>/dev/null; rm -rf "$TMP"' EXIT

for _ in $(seq 1 100); do
  grep -q 'listening on' "$TMP/out" && break
  sleep 0.1
done
PORT=$(sed -n 's|^orvane-server listening on http://[^:]*:\([0-9]*\)$|\1|p' "$TMP/out")
[ -n "$PORT" ] || { echo "server bench: the service did not start"; cat "$TMP/err"; exit 1; }
# The first manager printed (the bench picks an organisation if asked).
LINE=$(grep -m1 'role=manager' "$TMP/out")
LOGIN=$(sed -n 's/.*login=\([^ ]*\) .*/\1/p' <<<"$LINE")
PASSWORD=$(sed -n 's/.*password=\([^ ]*\) .*/\1/p' <<<"$LINE")

"$BENCH" "$PORT" "$LOGIN" "$PASSWORD"

# Media engine, serving and the large project answer (its own in-process service).
MEDIA_BENCH="$BUILD/bin/orvane-media-bench"
if [ -x "$MEDIA_BENCH" ]; then "$MEDIA_BENCH"; else echo "media bench: build first ($MEDIA_BENCH)"; fi

# Generation answers and queued image jobs (its own in-process service).
GENERATE_BENCH="$BUILD/bin/orvane-generate-bench"
if [ -x "$GENERATE_BENCH" ]; then "$GENERATE_BENCH"; else echo "generate bench: build first ($GENERATE_BENCH)"; fi

# Prompt assistant answers at time scale 0 (its own in-process service).
ASSISTANT_BENCH="$BUILD/bin/orvane-assistant-bench"
if [ -x "$ASSISTANT_BENCH" ]; then "$ASSISTANT_BENCH"; else echo "assistant bench: build first ($ASSISTANT_BENCH)"; fi
# Brush edit round trip and eligibility answers (its own in-process service).
EDIT_BENCH="$BUILD/bin/orvane-edit-bench"
if [ -x "$EDIT_BENCH" ]; then "$EDIT_BENCH"; else echo "edit bench: build first ($EDIT_BENCH)"; fi
# Report documents against the ledger answer (its own in-process service).
REPORT_BENCH="$BUILD/bin/orvane-report-bench"
if [ -x "$REPORT_BENCH" ]; then "$REPORT_BENCH"; else echo "report bench: build first ($REPORT_BENCH)"; fi
