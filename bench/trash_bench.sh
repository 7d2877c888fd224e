#!/usr/bin/env bash
# Dropping 1,000 files on Quillon in one launch, beside `gio trash` of the same
# 1,000 files in one run, in a throw-away home. Prints the median wall times
# of several rounds and the part of Quillon's that is start-up and quit timer.
#
#   bench/trash_bench.sh [build-dir]      (COUNT=1000 ROUNDS=5 by default)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${QUILLON_BUILD_DIR:-$top/build}}
quillon=${QUILLON_BINARY:-$build/quillon}
count=${COUNT:-1000}
rounds=${ROUNDS:-5}
[ -x "$quillon" ] || { echo "no quillon at $quillon: build it first" >&2; exit 1; }
command -v gio >/dev/null || { echo "gio not found (libglib2.0-bin)" >&2; exit 1; }

work=$(mktemp -d /tmp/quillon-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$work/items"
install -d -m 700 "$XDG_RUNTIME_DIR"
# No display is needed: no keys are held, no question is asked.
export QT_QPA_PLATFORM=offscreen
unset DISPLAY
# A program that has shown its quick reference already.
printf 'version\r1905\r' >"$XDG_CONFIG_HOME/Quillon Preferences"

fresh_items() {
    rm -rf "$work/items" "$XDG_DATA_HOME/Trash"
    mkdir -p "$work/items"
    (cd "$work/items" && seq -f 'file %04g' 1 "$1" | xargs -d '\n' touch)
    sync
}

# Wall time of the command in milliseconds.
wall_ms() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

check_trashed() {
    local left
    left=$(find "$work/items" -mindepth 1 | wc -l)
    [ "$left" -eq 0 ] || { echo "$1 left $left items behind" >&2; exit 1; }
}

gio_times=() quillon_times=() single_times=()
for _ in $(seq "$rounds"); do
    fresh_items "$count"
    gio_times+=("$(wall_ms gio trash "$work/items"/*)")
    check_trashed "gio trash"

    fresh_items "$count"
    quillon_times+=("$(wall_ms "$quillon" "$work/items"/*)")
    check_trashed quillon

    fresh_items 1
    single_times+=("$(wall_ms "$quillon" "$work/items"/*)")
    check_trashed quillon
done

gio_ms=$(printf '%s\n' "${gio_times[@]}" | median)
quillon_ms=$(printf '%s\n' "${quillon_times[@]}" | median)
single_ms=$(printf '%s\n' "${single_times[@]}" | median)
timer_ms=100
startup_ms=$((single_ms - timer_ms))
limit_ms=$(((gio_ms * 3 + 1) / 2 + 150))

echo "files:                                $count (median of $rounds rounds)"
echo "gio trash, one run:                   ${gio_ms} ms"
echo "quillon, one launch:                  ${quillon_ms} ms"
echo "  quit timer:                         ${timer_ms} ms ($((timer_ms * 100 / quillon_ms))%)"
echo "  start-up and quit (1-file launch"
echo "  less the timer):                    ${startup_ms} ms ($((startup_ms * 100 / quillon_ms))%)"
echo "quillon less its timer:               $((quillon_ms - timer_ms)) ms; target <= 1.5 x gio + 150 = ${limit_ms} ms"
if [ $((quillon_ms - timer_ms)) -le "$limit_ms" ]; then echo "target met"; else echo "target missed"; fi
