#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is needed, builds, and starts Quillon with the given items.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/packages.sh" run
QUILLON_BUILD_TESTING=OFF "$top/scripts/build.sh" --target quillon
exec "${QUILLON_BUILD_DIR:-$top/build}/quillon" "$@"
