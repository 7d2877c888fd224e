#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building needs and makes the Debian package in build/ (or
# $QUILLON_BUILD_DIR): then `sudo apt install ./build/quillon_*.deb`.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/packages.sh" run
QUILLON_BUILD_TESTING=OFF "$top/scripts/build.sh" --target package
ls "${QUILLON_BUILD_DIR:-$top/build}"/quillon_*.deb
