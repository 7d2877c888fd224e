#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian 12 packages Quillon needs: `packages.sh run` what
# building, packaging and running the program need, `packages.sh test` those
# and what the test suite uses as well. `packages.sh list run|test` names
# them, one a line, and installs nothing.
set -euo pipefail
listing=""
if [ "${1:-}" = list ]; then
  listing=1
  shift
fi
purpose=${1:-run}
packages=(
  # building
  build-essential cmake pkg-config
  qt6-base-dev libglib2.0-dev libsecret-1-dev libgcrypt20-dev libx11-dev
  # packaging: CPack's shared-library dependencies read each file's kind
  file
  # what the program runs: gio to open the Trash, du for its statistics,
  # su and sudo for root commands, umount for disks
  libglib2.0-bin xdg-utils sudo coreutils util-linux
)
if [ "$purpose" = test ]; then
  packages+=(
    libxtst-dev libgtest-dev
    xvfb xauth xdotool x11-utils dbus dbus-x11 gnome-keyring libsecret-tools
    trash-cli e2fsprogs dosfstools btrfs-progs attr procps
    fonts-dejavu-core desktop-file-utils appstream man-db
    # the package's checks: Debian's own, AppStream's, the manual pages', and
    # the commands the packaging runs
    lintian mandoc strace
    weston xwayland qt6-wayland
    # administrators' login shells the root commands must speak to
    fish zsh
  )
elif [ "$purpose" != run ]; then
  echo "usage: packages.sh [list] [run|test]" >&2
  exit 2
fi
if [ -n "$listing" ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
