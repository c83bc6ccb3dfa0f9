#!/usr/bin/env bash
# Runs a command inside a private desktop of its own: a private session bus,
# Xvfb on a free display, openbox as window manager, the accessibility bus
# already up and switched on (Qt looks for it only when it starts), and the
# test desktop entries first in XDG_DATA_DIRS. Everything it started ends
# with it. Works as root without a user session.
#   run-in-desktop.sh <command> [arguments...]
# KESTRIN_DESKTOP_SCREEN=<width>x<height> sets the screen's size in pixels
# (1920x1080 unless set).
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: $0 <command> [arguments...]" >&2
  exit 2
fi

# First pass: put ourselves under a session bus of our own.
if [ -z "${KESTRIN_IN_PRIVATE_DESKTOP:-}" ]; then
  export KESTRIN_IN_PRIVATE_DESKTOP=1
  exec dbus-run-session -- "$0" "$@"
fi
unset KESTRIN_IN_PRIVATE_DESKTOP

screen="${KESTRIN_DESKTOP_SCREEN:-1920x1080}"
if ! [[ "$screen" =~ ^[1-9][0-9]{2,4}x[1-9][0-9]{2,4}$ ]]; then
  echo "run-in-desktop: KESTRIN_DESKTOP_SCREEN must read <width>x<height>, not '$screen'" >&2
  exit 2
fi

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
folder="$(mktemp -d "${TMPDIR:-/tmp}/kestrin-desktop.XXXXXX")"
children=()
command_pid=""

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  if [ -n "$command_pid" ]; then
    kill "$command_pid" 2>/dev/null || true
  fi
  # Newest first: the bus launcher and openbox still talk to the display.
  local i
  for ((i = ${#children[@]} - 1; i >= 0; i--)); do
    kill "${children[i]}" 2>/dev/null || true
  done
  for ((i = ${#children[@]} - 1; i >= 0; i--)); do
    wait "${children[i]}" 2>/dev/null || true
  done
  rm -rf "$folder"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Polls `check` every 20 ms for at most 20 s (a loaded machine starts slowly).
wait_until() {
  local what="$1"
  shift
  local tries
  for ((tries = 0; tries < 1000; tries++)); do
    if "$@"; then
      return 0
    fi
    sleep 0.02
  done
  echo "run-in-desktop: $what did not come up" >&2
  return 1
}

# The display: Xvfb picks a free number and writes it once it listens.
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$folder/display" >"$folder/xvfb.log" 2>&1 &
children+=($!)
wait_until "Xvfb" test -s "$folder/display" || { cat "$folder/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$folder/display")"

# Runtime and data folders of our own (root on a headless machine has none).
mkdir -p -m 0700 "$folder/runtime"
export XDG_RUNTIME_DIR="$folder/runtime"
mkdir -p "$folder/data/applications" "$folder/data-home"
if compgen -G "$here/applications/*.desktop" >/dev/null; then
  cp "$here"/applications/*.desktop "$folder/data/applications/"
fi
export XDG_DATA_DIRS="$folder/data:/usr/local/share:/usr/share"
export XDG_DATA_HOME="$folder/data-home"

# The window manager; it runs the startup command once it manages the screen.
openbox --startup "touch $folder/wm-ready" >"$folder/openbox.log" 2>&1 &
children+=($!)
wait_until "openbox" test -e "$folder/wm-ready" || { cat "$folder/openbox.log" >&2; exit 1; }

# The accessibility bus, started now and switched on, so that toolkits
# starting after this find it.
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$folder/at-spi.log" 2>&1 &
children+=($!)
bus_owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q "boolean true"
}
wait_until "the accessibility bus" bus_owned || { cat "$folder/at-spi.log" >&2; exit 1; }
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
  org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null

export QT_QPA_PLATFORM=xcb XDG_SESSION_TYPE=x11
unset WAYLAND_DISPLAY

"$@" &
command_pid=$!
set +e
wait "$command_pid"
status=$?
set -e
command_pid=""
exit "$status"
