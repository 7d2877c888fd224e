#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is needed, builds, starts the services the tests use (an X
# server, a D-Bus session with an unlocked keyring) and runs every test.
# Loop-mounted volumes need root, so the tests run as root (through sudo when
# started by a user).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/packages.sh" test
if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=QUILLON_BUILD_DIR "$0" "$@"
fi
"$top/scripts/build.sh"
build=${QUILLON_BUILD_DIR:-$top/build}

# Our own X server, whatever display the caller has; -noreset, because a
# server that resets when its last client leaves refuses the next one for a moment.
displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$displayfile" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -f "$displayfile"' EXIT
for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.1; done
display=:$(head -n1 "$displayfile")
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
export DISPLAY=$display
export QUILLON_TEST_DISPLAY=$display
# The desktop has a file manager: one that takes the folders it is given
# (the home trash's, where GIO has no trash:///) and shows nothing.
export XDG_DATA_DIRS=$top/tests/support/desktop:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}
export XDG_CONFIG_DIRS=$top/tests/support/desktop:${XDG_CONFIG_DIRS:-/etc/xdg}

cd "$build"
dbus-run-session -- bash -c '
  printf quillon | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
  ctest --output-on-failure -j2 "$@"' ctest "$@"
