#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The automatic-deletion pass over a Trash of N items, as the real program
# runs it on its way out (launched without items: it opens the Trash, here
# through a `gio` that only says yes, waits its quit timer, tidies, runs the
# pass and quits), paired with trash-cli's `trash-empty` on a copy of the same
# Trash, interleaved. Two rows: every item deleted (days 0 against
# `trash-empty`), and every item first seen, stamped and kept (days 10 against
# `trash-empty 10`, which reads every record and deletes nothing). A third
# line gives the same launch over an empty Trash: the program's fixed cost.
# Prints min / median / max of the per-pair ratio and the medians in ms.
#
#   bench/autodelete_bench.sh [build-dir]     ITEMS=10000 ROUNDS=5 DISPLAY=:N
#
# The pass reaches every trash the program sees, other volumes' too, so the
# runs take the test suite's lock (/tmp/quillon-tests.lock), one pair at a time.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${QUILLON_BUILD_DIR:-$top/build}}" && pwd)
items=${ITEMS:-10000}
rounds=${ROUNDS:-5}
program=$build/quillon
[ -x "$program" ] || { echo "no program in $build: build it first" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1 || { echo "no X server in DISPLAY" >&2; exit 1; }
command -v trash-empty >/dev/null || { echo "trash-empty (trash-cli) is missing" >&2; exit 1; }

work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/quillon-autodelete-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/gio"
chmod +x "$work/bin/gio"

# A template Trash of n files with their records, deleted today.
make_template() {
    python3 - "$work/template-$1/Trash" "$1" <<'PY'
import datetime, os, sys
trash, n = sys.argv[1], int(sys.argv[2])
os.makedirs(trash + "/files"); os.makedirs(trash + "/info")
today = datetime.datetime.now().strftime("%Y-%m-%dT%H:%M:%S")
for i in range(n):
    name = "f%06d" % i
    with open(f"{trash}/files/{name}", "w") as f:
        f.write("x")
    with open(f"{trash}/info/{name}.trashinfo", "w") as f:
        f.write(f"[Trash Info]\nPath=/bench/{name}\nDeletionDate={today}\n")
PY
}

# A fresh home holding a copy of the template for n, with the settings for days.
fresh_home() {
    local home=$work/home
    rm -rf "$home"
    mkdir -p "$home/.config" "$home/.run" "$home/.local/share"
    chmod 700 "$home/.run"
    printf 'version\r1905\rAutoDeleteFlag\rtrue\rAutoDeleteDays\r%s\rAutoDeleteFull\r101\r' "$2" \
        >"$home/.config/Quillon Preferences"
    cp -a "$work/template-$1/Trash" "$home/.local/share/Trash"
    sync
}

in_home() {
    local home=$work/home
    env HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
        XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/.run" PATH="$work/bin:$PATH" "$@"
}

# Milliseconds of the command in the fresh home.
timed() {
    local start end
    start=$(date +%s%N)
    in_home "$@" >/dev/null 2>&1 </dev/null || true
    end=$(date +%s%N)
    echo "scale=1; ($end - $start) / 1000000" | bc
}

left() { find "$work/home/.local/share/Trash/files" -mindepth 1 -maxdepth 1 | wc -l; }

spread() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f / %.2f / %.2f", v[1], v[int((NR + 1) / 2)], v[NR] }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

make_template 0
make_template "$items"
exec 9>/tmp/quillon-tests.lock
printf '%-44s %-22s %11s %11s\n' row "ratio min/median/max" "Quillon ms" "peer ms"
for days in 0 10; do
    peer=(trash-empty)
    what="deleted"
    if [ "$days" -ne 0 ]; then
        peer=(trash-empty "$days")
        what="stamped, kept"
    fi
    ours=() theirs=() r=()
    for ((i = 0; i < rounds; i++)); do
        fresh_home "$items" "$days"
        flock 9
        tq=$(timed "$program")
        want=$([ "$days" -eq 0 ] && echo 0 || echo "$items")
        [ "$(left)" -eq "$want" ] || { echo "Quillon left $(left) items, not $want" >&2; exit 1; }
        fresh_home "$items" "$days"
        tp=$(timed "${peer[@]}")
        flock -u 9
        [ "$(left)" -eq "$want" ] || { echo "${peer[*]} left $(left) items, not $want" >&2; exit 1; }
        ours+=("$tq") theirs+=("$tp") r+=("$(echo "scale=4; $tq / $tp" | bc)")
    done
    printf '%-44s %-22s %11s %11s\n' "$items items $what, days $days / ${peer[*]}" "$(spread "${r[@]}")" \
        "$(median "${ours[@]}")" "$(median "${theirs[@]}")"
done
empty=()
for ((i = 0; i < rounds; i++)); do
    fresh_home 0 0
    flock 9
    empty+=("$(timed "$program")")
    flock -u 9
done
printf '%-44s %-22s %11s\n' "empty Trash, days 0 (the launch's fixed cost)" - "$(median "${empty[@]}")"
