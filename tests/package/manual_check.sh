#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The manual pages: mandoc reads them without a warning, and quillon(1)
# describes exactly the options `quillon --help` lists.
# Usage: manual_check.sh PROGRAM MAN_DIRECTORY
set -euo pipefail
program=$1
man=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

for page in "$man"/*.1; do
  lint=$(mandoc -T lint -W warning "$page" 2>&1) || fail "$page: mandoc: $lint"
  [ -z "$lint" ] || fail "$page: mandoc: $lint"
done

# The options of the help text: the words that open its indented lines.
help=$("$program" --help)
options() { sed -E 's/^ +//; s/^(-[^ ,=]*(=[^ ,]*)?(, -[^ ,=]*(=[^ ,]*)?)*).*/\1/; s/=[^ ,]*//g' | tr ',' '\n' | sed 's/^ *//' | sort -u; }
from_help=$(grep -E '^ {2,}-' <<<"$help" | options)
[ -n "$from_help" ] || fail "no options found in the help text"
# The options of the manual: the tags of its OPTIONS section.
page=$(mandoc -T ascii -O width=200 "$man/quillon.1" | sed "s/.\x08//g")
from_page=$(awk '/^OPTIONS/ { on = 1; next } /^[A-Z]/ { on = 0 } on && /^       -/' <<<"$page" | options)
[ "$from_help" = "$from_page" ] || fail "quillon --help and quillon(1) list different options:
$(diff <(echo "$from_help") <(echo "$from_page") | sed -n 's/^< /only in --help: /p; s/^> /only in quillon(1): /p')"
echo "quillon(1) describes the $(wc -l <<<"$from_help") options of --help: $(echo $from_help)"
