#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The cost of the quit as the Trash grows: the real program launched without
# items (it opens the Trash, here through a `gio` that only says yes, waits
# its quit timer and quits, tidying the trashes on the way out) in a home
# whose Trash holds N records, paired with the same launch in a home whose
# Trash is empty, interleaved. Prints min / median / max of the per-pair
# ratio (target at 50,000 records: at most 1.1 x) and the medians in ms; then
# the same for a launch that drops one file, whose quit walks the Trash it
# changed.
#
#   bench/quit_bench.sh [build-dir]     RECORDS="10000 50000" ROUNDS=10 DISPLAY=:N
#
# Every launch tidies every trash the program sees, other volumes' too, so
# the runs take the test suite's lock (/tmp/quillon-tests.lock).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${QUILLON_BUILD_DIR:-$top/build}}" && pwd)
records=${RECORDS:-10000 50000}
rounds=${ROUNDS:-10}
program=$build/quillon
[ -x "$program" ] || { echo "no program in $build: build it first" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1 || { echo "no X server in DISPLAY" >&2; exit 1; }

work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/quillon-quit-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/gio"
chmod +x "$work/bin/gio"

# A home with n trashed files and their records.
make_home() {
    local home=$work/home-$1
    mkdir -p "$home/.config" "$home/.run"
    chmod 700 "$home/.run"
    printf 'version\r1905\r' >"$home/.config/Quillon Preferences"
    python3 - "$home/.local/share/Trash" "$1" <<'PY'
import os, sys
trash, n = sys.argv[1], int(sys.argv[2])
os.makedirs(trash + "/files"); os.makedirs(trash + "/info")
for i in range(n):
    name = "f%06d" % i
    open(f"{trash}/files/{name}", "w").close()
    with open(f"{trash}/info/{name}.trashinfo", "w") as f:
        f.write(f"[Trash Info]\nPath=/bench/{name}\nDeletionDate=2026-01-01T00:00:00\n")
PY
}

# Milliseconds of one launch in the home for n records; with a second
# argument, the launch drops that new file (its Trash changes, so its quit
# walks it).
launch() {
    local home=$work/home-$1 start end
    local -a items=()
    if [ -n "${2:-}" ]; then
        mkdir -p "$work/items"
        : >"$work/items/$2"
        items=("$work/items/$2")
    fi
    start=$(date +%s%N)
    env HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
        XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/.run" PATH="$work/bin:$PATH" \
        "$program" "${items[@]}" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    [ -z "${2:-}" ] || [ ! -e "$work/items/$2" ] || { echo "the dropped file stayed" >&2; exit 1; }
    echo "scale=1; ($end - $start) / 1000000" | bc
}

spread() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f / %.2f / %.2f", v[1], v[int((NR + 1) / 2)], v[NR] }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

make_home 0
printf '%-28s %-22s %10s %10s %s\n' row "ratio min/median/max" "full ms" "empty ms" target
for n in $records; do
    make_home "$n"
    # Settled: the folders' times lie a few seconds back, as they do between
    # two launches of a user; the first launch of each home tidies and
    # remembers.
    sleep 4
    exec 9>/tmp/quillon-tests.lock
    flock 9
    launch 0 >/dev/null
    launch "$n" >/dev/null
    full=() empty=() r=()
    for ((i = 0; i < rounds; i++)); do
        tf=$(launch "$n")
        te=$(launch 0)
        full+=("$tf") empty+=("$te") r+=("$(echo "scale=4; $tf / $te" | bc)")
    done
    target=-
    [ "$n" -lt 50000 ] || target="<= 1.1"
    printf '%-28s %-22s %10s %10s %s\n' "launch, $n records / empty" "$(spread "${r[@]}")" \
        "$(median "${full[@]}")" "$(median "${empty[@]}")" "$target"
    # A drop of one file: the quit walks the changed Trash (and so does the
    # next launch, which then remembers it tidy).
    full=() empty=() r=()
    for ((i = 0; i < rounds; i++)); do
        tf=$(launch "$n" "dropped-$i")
        te=$(launch 0 "dropped-$i")
        full+=("$tf") empty+=("$te") r+=("$(echo "scale=4; $tf / $te" | bc)")
    done
    flock -u 9
    printf '%-28s %-22s %10s %10s %s\n' "drop of 1, $n records / empty" "$(spread "${r[@]}")" \
        "$(median "${full[@]}")" "$(median "${empty[@]}")" -
    rm -rf "$work/home-$n"
done
