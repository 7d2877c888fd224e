#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds into build/ (or $QUILLON_BUILD_DIR). The tests are
# configured too unless QUILLON_BUILD_TESTING=OFF (they need the test packages).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QUILLON_BUILD_DIR:-$top/build}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING="${QUILLON_BUILD_TESTING:-ON}" >/dev/null
cmake --build "$build" -j"$(nproc)" "$@"
