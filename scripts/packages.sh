#!/usr/bin/env bash
# Installs what Quillon needs to build, run and be tested on Debian 12.
set -euo pipefail
packages=(
  build-essential cmake pkg-config
  qt6-base-dev libglib2.0-dev libsecret-1-dev libgcrypt20-dev libx11-dev libxtst-dev
  libgtest-dev
  xvfb xauth xdotool x11-utils dbus dbus-x11 gnome-keyring libsecret-tools
  sudo trash-cli e2fsprogs dosfstools btrfs-progs attr util-linux procps coreutils
  fonts-dejavu-core desktop-file-utils
  weston xwayland
)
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
