#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package as a user meets it: built by CPack from the build tree,
# clean for lintian (pedantic: no error or warning) and AppStream, installed
# with apt together with what it depends on, and purged again leaving
# nothing behind. Run as root. Usage: package_check.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
# The program's own library, in the architecture's library folder.
windows=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/quillon/quillon-windows.so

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

# Debian's own checks, every tag shown; an error or a warning fails. An
# info that cannot be met is overridden in resources/debian, with its reason.
lintian=$(lintian --pedantic --display-info --show-overrides --tag-display-limit 0 --fail-on none "$deb" 2>&1) ||
  fail "lintian could not check the package: $lintian"
[ -z "$lintian" ] || echo "$lintian"
grep -q '^[EW]: ' <<<"$lintian" && fail "lintian finds errors or warnings"
# A maintainer script could only reach into a user's home: there is none.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'preinst|postinst|prerm|postrm' || true)
[ -z "$scripts" ] || fail "the package has maintainer scripts: $scripts"

if dpkg-query -W -f='${Status}' quillon 2>/dev/null | grep -q 'ok installed'; then
  fail "quillon is installed on this machine already; this check would remove it"
fi
trap 'DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq quillon >/dev/null 2>&1 || true' EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null

installed=$(dpkg -L quillon)
for wanted in /usr/bin/quillon /usr/bin/quillon-file-manager-actions /usr/share/applications/org.quillon.quillon.desktop \
    /usr/share/applications/quillon.desktop /usr/share/metainfo/org.quillon.quillon.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/quillon.svg /usr/share/man/man1/quillon.1.gz \
    /usr/share/man/man1/quillon-file-manager-actions.1.gz /usr/share/doc/quillon/copyright /usr/share/doc/quillon/changelog.gz \
    /usr/share/kio/servicemenus/quillon.desktop /usr/share/nemo/actions/quillon.nemo_action \
    "$windows"; do
  grep -qx "$wanted" <<<"$installed" || fail "$wanted is not installed"
done
for size in 16 22 24 32 48 64 128 256; do
  icon=/usr/share/icons/hicolor/${size}x${size}/apps/quillon.png
  [ -f "$icon" ] || fail "no $size px icon"
  file "$icon" | grep -q "$size x $size" || fail "$icon is not $size px"
done
file -L /usr/bin/quillon | grep -q 'not stripped' && fail "the program is not stripped"
strings -a /usr/bin/quillon | grep -qF "$build" && fail "the program carries the build's path"
# AppStream's checks, pedantic ones included: any remark fails.
appstream=$(appstreamcli validate --pedantic --no-net /usr/share/metainfo/org.quillon.quillon.metainfo.xml 2>&1) ||
  fail "the AppStream metadata does not validate: $appstream"
grep -q '^[EWIP]: ' <<<"$appstream" && fail "appstreamcli validate --pedantic remarks: $appstream"
echo "appstreamcli: $appstream"
for launcher in org.quillon.quillon.desktop quillon.desktop; do
  desktop-file-validate "/usr/share/applications/$launcher" || fail "the launcher $launcher does not validate"
done
for page in quillon quillon-file-manager-actions; do
  man -l "/usr/share/man/man1/$page.1.gz" >/dev/null 2>&1 || fail "$page(1) does not render"
  lint=$(mandoc -T lint -W warning "/usr/share/man/man1/$page.1.gz" 2>&1) && [ -z "$lint" ] || fail "$page(1): $lint"
done
[ "$(/usr/bin/quillon-file-manager-actions --help | head -c 6)" = "Usage:" ] || fail "the installed helper does not run"
file -L "$windows" | grep -q 'not stripped' && fail "the windows' library is not stripped"
strings -a "$windows" | grep -qF "$build" && fail "the windows' library carries the build's path"
# The installed program finds its windows: a first launch shows the Quick
# Reference, which loads them.
if [ -n "${DISPLAY:-}" ]; then
  firsthome=$(mktemp -d)
  HOME=$firsthome XDG_RUNTIME_DIR=$firsthome /usr/bin/quillon 2>"$firsthome/errors" &
  program=$!
  loaded=""
  for _ in $(seq 100); do
    grep -qF "$windows" "/proc/$program/maps" 2>/dev/null && { loaded=1; break; }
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
