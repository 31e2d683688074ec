#!/usr/bin/env bash
# Runs the credential-store tests in one situation, with every process it
# starts stopped again by its own id:
#   keyring    a private session bus with a gnome-keyring unlocked for a fresh HOME
#   locked     a private session bus whose keyring is activated but locked (no display to prompt on)
#   noservice  a private session bus that offers no Secret Service at all (and a silent stand-in)
#   nobus      no session bus and no display
#   nobus-x    no session bus, but a display (Xvfb): nothing may be autolaunched on it
# Usage: run_secret_tests.sh <situation> <test binary>
set -uo pipefail
situation=$1
bin=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/orv-secret-XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS

# Inside a bus session: waits until a name has an owner, answers its pid.
owner_pid() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID "$1" 2>/dev/null | tr -dc '0-9'
}

case "$situation" in
  keyring)
    # shellcheck disable=SC2016
    dbus-run-session -- bash -c '
      printf %s orvane-test | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
      keyring=$!
      for _ in $(seq 100); do
        gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
          --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true && break
        sleep 0.05
      done
      "$1" --gtest_filter="Keyring.*"
      rc=$?
      kill "$keyring" 2>/dev/null
      wait "$keyring" 2>/dev/null
      exit $rc' bash "$bin"
    ;;
  locked)
    # D-Bus activation starts the keyring daemon; it cannot unlock without a prompt.
    export -f owner_pid
    dbus-run-session -- bash -c '
      "$1" --gtest_filter="NoSecretService.*"
      rc=$?
      pid=$(owner_pid org.freedesktop.secrets)
      if [ -n "$pid" ]; then kill "$pid" 2>/dev/null; fi
      exit $rc' bash "$bin"
    ;;
  noservice)
    mkdir -p "$work/services"
    cat >"$work/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$work</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$work/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
    dbus-run-session --config-file="$work/session.conf" -- "$bin" \
      --gtest_filter="NoSecretService.*:SilentSecretService.*"
    ;;
  nobus)
    "$bin" --gtest_filter="NoSecretService.*"
    ;;
  nobus-x)
    bash "$(dirname "$0")/../support/with_xvfb.sh" "$bin" --gtest_filter="NoSecretService.*"
    ;;
  *)
    echo "unknown situation $situation" >&2
    exit 2
    ;;
esac
