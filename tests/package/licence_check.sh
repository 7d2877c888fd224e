#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file, script and build file of the checkout names its licence.
set -euo pipefail
cd "$(dirname "$0")/../.."
missing=$(find src tests bench cmake scripts resources .ci CMakeLists.txt -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.h.in' -o -name '*.sh' -o -name CMakeLists.txt -o -path .ci/run \) |
  while read -r f; do grep -q 'SPDX-License-Identifier: GPL-3.0-or-later' "$f" || echo "$f"; done)
[ -z "$missing" ] || { echo "no SPDX-License-Identifier line in:"; echo "$missing"; exit 1; }
grep -q 'GNU GENERAL PUBLIC LICENSE' LICENSE && grep -q 'Version 3' LICENSE
