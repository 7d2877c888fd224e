#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package as a user meets it: built by CPack from the build tree,
# installed with apt together with what it depends on, and purged again
# leaving nothing behind. Run as root. Usage: package_check.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --build "$build" --target package >/dev/null
deb=$(ls -t "$build"/quillon_*.deb | head -n1)
[ -f "$deb" ] || fail "no package was made"

fields=$(dpkg-deb -f "$deb" Depends Recommends Suggests)
for dependency in sudo libglib2.0-bin xdg-utils libqt6widgets6 libglib2.0-0 libx11-6; do
  grep -q "$dependency" <<<"$fields" || fail "the package does not depend on $dependency"
done
grep -q '^Recommends: .*udev' <<<"$fields" || fail "udev is not recommended"
grep -q '^Suggests: .*wodim' <<<"$fields" || fail "wodim is not suggested"
grep -q libxtst <<<"$fields" && fail "the program depends on libXtst, which only the tests use"

if dpkg-query -W -f='${Status}' quillon 2>/dev/null | grep -q 'ok installed'; then
  fail "quillon is installed on this machine already; this check would remove it"
fi
trap 'DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq quillon >/dev/null 2>&1 || true' EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null

installed=$(dpkg -L quillon)
for wanted in /usr/bin/quillon /usr/bin/quillon-file-manager-actions /usr/share/applications/quillon.desktop \
    /usr/share/metainfo/org.quillon.Quillon.metainfo.xml /usr/share/icons/hicolor/scalable/apps/quillon.svg \
    /usr/share/man/man1/quillon.1 /usr/share/man/man1/quillon-file-manager-actions.1 /usr/share/doc/quillon/copyright \
    /usr/share/kio/servicemenus/quillon.desktop /usr/share/nemo/actions/quillon.nemo_action \
    /usr/lib/quillon/quillon-windows.so; do
  grep -qx "$wanted" <<<"$installed" || fail "$wanted is not installed"
done
for size in 16 22 24 32 48 64 128 256; do
  icon=/usr/share/icons/hicolor/${size}x${size}/apps/quillon.png
  [ -f "$icon" ] || fail "no $size px icon"
  file "$icon" | grep -q "$size x $size" || fail "$icon is not $size px"
done
file -L /usr/bin/quillon | grep -q 'not stripped' && fail "the program is not stripped"
strings -a /usr/bin/quillon | grep -qF "$build" && fail "the program carries the build's path"
appstreamcli validate --no-net /usr/share/metainfo/org.quillon.Quillon.metainfo.xml >/dev/null \
  || fail "the AppStream metadata does not validate"
desktop-file-validate /usr/share/applications/quillon.desktop || fail "the launcher does not validate"
man -l /usr/share/man/man1/quillon.1 >/dev/null 2>&1 || fail "quillon(1) does not render"
[ "$(/usr/bin/quillon-file-manager-actions --help | head -c 6)" = "Usage:" ] || fail "the installed helper does not run"
file -L /usr/lib/quillon/quillon-windows.so | grep -q 'not stripped' && fail "the windows' library is not stripped"
strings -a /usr/lib/quillon/quillon-windows.so | grep -qF "$build" && fail "the windows' library carries the build's path"
# The installed program finds its windows: a first launch shows the Quick
# Reference, which loads them.
if [ -n "${DISPLAY:-}" ]; then
  firsthome=$(mktemp -d)
  HOME=$firsthome XDG_RUNTIME_DIR=$firsthome /usr/bin/quillon 2>"$firsthome/errors" &
  program=$!
  loaded=""
  for _ in $(seq 100); do
    grep -q '/usr/lib/quillon/quillon-windows.so' "/proc/$program/maps" 2>/dev/null && { loaded=1; break; }
    kill -0 "$program" 2>/dev/null || break
    sleep 0.1
  done
  kill "$program" 2>/dev/null; wait "$program" 2>/dev/null || true
  [ -n "$loaded" ] || fail "the installed program did not load its windows: $(cat "$firsthome/errors")"
  rm -rf "$firsthome"
fi

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq quillon >/dev/null
trap - EXIT
dpkg-query -W -f='${Status}' quillon 2>/dev/null | grep -q 'ok installed' && fail "quillon is still installed"
while read -r path; do
  [ -d "$path" ] && continue
  [ -e "$path" ] && fail "$path is left after the purge"
done <<<"$installed"
echo "package $(basename "$deb"): $(stat -c %s "$deb") bytes; Depends: $(dpkg-deb -f "$deb" Depends)"
