#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Dropping files on Quillon, beside `gio trash` and `trash-put` of the same
# files in one run each: the real program on the X server in DISPLAY and a
# session bus, as on a desktop. For each size, interleaved rounds (the order
# of the three tools turns each round); every run has a home of its own, made
# before it, so no run follows the deletion of an earlier run's Trash.
#
# Printed, per size: min / median / max of the per-round ratio Quillon ÷ peer
# of the whole run, and of the per-item cost with each tool's fixed cost set
# apart (a run of N items less a run of one item, in the same round); the
# quit timer's real length; the fixed cost beyond the timer; system calls per
# item; peak resident memory at the largest size and what Quillon's own
# baseline is made of.
#
#   bench/trash_bench.sh [build-dir]     SIZES="1 100 1000 10000" ROUNDS=5 DISPLAY=:N
#
# The runs take the test suite's lock (/tmp/quillon-tests.lock): every launch
# looks at every trash the program sees.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${QUILLON_BUILD_DIR:-$top/build}}" && pwd)
program=${QUILLON_BINARY:-$build/quillon}
sizes=${SIZES:-1 100 1000 10000}
rounds=${ROUNDS:-5}
[ -x "$program" ] || { echo "no program at $program: build it first" >&2; exit 1; }
for tool in gio trash-put strace xdpyinfo bc; do
    command -v "$tool" >/dev/null || { echo "$tool not found" >&2; exit 1; }
done
[ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1 || { echo "no X server in DISPLAY" >&2; exit 1; }
# A desktop session has a bus; without one, a bus lookup would start one.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    command -v dbus-run-session >/dev/null || { echo "no session bus and no dbus-run-session" >&2; exit 1; }
    exec dbus-run-session -- "$0" "$@"
fi

# A desktop session lets a program hold 1,024 files open (the hard limit is
# higher): every tool runs under that soft limit.
ulimit -Sn 1024

# The least any Qt Widgets program spends on the X server, built here.
cmake -S "$top/bench" -B "$build/bench-trash" -DQUILLON_BUILD_DIR="$build" >/dev/null
cmake --build "$build/bench-trash" --target qt_floor_driver >/dev/null
floor_driver=$build/bench-trash/qt_floor_driver

work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/quillon-trash-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A fresh home with n files in it, written out; prints its folder.
fresh_run() {
    local n=$1 run
    # Called in a command substitution: the name must not hang on a counter.
    run=$(mktemp -d "$work/run-XXXXXX")
    mkdir -p "$run/home/.local/share" "$run/home/.config" "$run/home/.cache" "$run/items"
    install -d -m 700 "$run/runtime"
    printf 'version\r1905\r' >"$run/home/.config/Quillon Preferences"
    (cd "$run/items" && seq -f 'file %05g' 1 "$n" | xargs -d '\n' touch)
    sync
    echo "$run"
}

in_run() {
    local run=$1
    shift
    env HOME="$run/home" XDG_DATA_HOME="$run/home/.local/share" XDG_CONFIG_HOME="$run/home/.config" \
        XDG_CACHE_HOME="$run/home/.cache" XDG_RUNTIME_DIR="$run/runtime" "$@"
}

# Runs tool on every item of the run; prints the wall time in ms.
timed() {
    local tool=$1 run=$2 start end left
    local -a items=("$run/items"/*)
    case $tool in
    quillon) set -- "$program" ;;
    gio) set -- gio trash ;;
    trash-put) set -- trash-put ;;
    qt-floor) set -- "$floor_driver"; items=() ;;
    esac
    start=$(date +%s%N)
    in_run "$run" "$@" "${items[@]}" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    left=$(find "$run/items" -mindepth 1 | wc -l)
    [ "$tool" = qt-floor ] || [ "$left" -eq 0 ] || { echo "$tool left $left items behind" >&2; exit 1; }
    echo "scale=3; ($end - $start) / 1000000" | bc
}

spread() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f / %.2f / %.2f", v[1], v[int((NR + 1) / 2)], v[NR] }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { echo "scale=4; $1 / $2" | bc; }

exec 9>/tmp/quillon-tests.lock
tools=(quillon gio trash-put)
echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); files on $(df -T "$work" | awk 'NR == 2 { print $2 }'); open files $(ulimit -Sn)"
printf '%-44s %-22s %10s %10s %s\n' row "ratio min/median/max" "Quillon" "peer" target
for n in $sizes; do
    declare -A t=() one=()     # tool,round -> ms of the run of n items, of one item
    for ((r = 0; r < rounds; r++)); do
        flock 9
        for ((k = 0; k < 3; k++)); do
            tool=${tools[$(((r + k) % 3))]}
            if [ -z "${one[$tool,$r]:-}" ]; then
                run=$(fresh_run 1)
                one[$tool,$r]=$(timed "$tool" "$run")
            fi
            run=$(fresh_run "$n")
            t[$tool,$r]=$(timed "$tool" "$run")
        done
        flock -u 9
    done
    # Each tool's fixed cost: the median of its one-item runs at this size.
    q1=$(median "$(for ((r = 0; r < rounds; r++)); do echo "${one[quillon,$r]}"; done)")
    for peer in gio trash-put; do
        p1=$(median "$(for ((r = 0; r < rounds; r++)); do echo "${one[$peer,$r]}"; done)")
        whole=() per=() q=() p=() qi=() pi=()
        for ((r = 0; r < rounds; r++)); do
            whole+=("$(ratio "${t[quillon,$r]}" "${t[$peer,$r]}")")
            q+=("${t[quillon,$r]}") p+=("${t[$peer,$r]}")
            if [ "$n" -gt 1 ]; then
                a=$(echo "scale=4; (${t[quillon,$r]} - $q1) / ($n - 1) * 1000" | bc)
                b=$(echo "scale=4; (${t[$peer,$r]} - $p1) / ($n - 1) * 1000" | bc)
                qi+=("$a") pi+=("$b") per+=("$(ratio "$a" "$b")")
            fi
        done
        printf '%-44s %-22s %8s ms %8s ms %s\n' "$n items, whole run / $peer" "$(spread "${whole[@]}")" \
            "$(median "${q[@]}")" "$(median "${p[@]}")" -
        if [ "$n" -gt 1 ]; then
            target=-
            [ "$peer" = gio ] && [ "$n" -ge 1000 ] && target="<= 1.2"
            printf '%-44s %-22s %8s us %8s us %s\n' "$n items, per item, fixed cost apart / $peer" \
                "$(spread "${per[@]}")" "$(median "${qi[@]}")" "$(median "${pi[@]}")" "$target"
        fi
    done
    declare -A last_one=()
    for key in "${!one[@]}"; do last_one[$key]=${one[$key]}; done
    unset t one
done

# The quit timer as it runs: from the one item's move to the first file the
# quit opens, traced only at those two calls.
timers=() fixed=() peers=()
for ((r = 0; r < rounds; r++)); do
    run=$(fresh_run 1)
    flock 9
    start=$(date +%s%N)
    in_run "$run" strace -f --seccomp-bpf -ttt -e trace=renameat2,openat -o "$run/trace" \
        "$program" "$run/items"/* >/dev/null 2>&1 || true
    end=$(date +%s%N)
    flock -u 9
    timer=$(awk '/renameat2\(/ { moved = $2 } moved && /openat\(/ && $2 - moved > 0.02 { printf "%.1f", ($2 - moved) * 1000; exit }' "$run/trace")
    timers+=("$timer")
done
for ((r = 0; r < rounds; r++)); do
    fixed+=("$(echo "scale=3; ${last_one[quillon,$r]} - $(median "${timers[@]}")" | bc)")
    peers+=("${last_one[gio,$r]}")
done
printf '%-44s %-22s %8s ms %8s ms %s\n' "quit timer, measured (set: 100 ms)" "$(spread "${timers[@]}")" "" "" -
printf '%-44s %-22s %8s ms %8s ms %s\n' "one item, fixed cost beyond the timer / gio" "-" \
    "$(median "${fixed[@]}")" "$(median "${peers[@]}")" "<= 25 ms"

# What of that fixed cost any Qt Widgets program pays: the floor driver (its
# QApplication on the same X server, one turn of the event loop, quit) in
# interleaved pairs with the one-item drop; the drop less the timer, over the
# floor.
over=() floors=() beyond=()
for ((r = 0; r < rounds; r++)); do
    flock 9
    for ((k = 0; k < 2; k++)); do
        if [ $(((r + k) % 2)) -eq 0 ]; then
            run=$(fresh_run 1)
            q=$(timed quillon "$run")
        else
            run=$(fresh_run 1)
            f=$(timed qt-floor "$run")
        fi
    done
    flock -u 9
    b=$(echo "scale=3; $q - $(median "${timers[@]}")" | bc)
    beyond+=("$b") floors+=("$f") over+=("$(ratio "$b" "$f")")
done
printf '%-44s %-22s %8s ms %8s ms %s\n' "one item beyond the timer / Qt Widgets floor" "$(spread "${over[@]}")" \
    "$(median "${beyond[@]}")" "$(median "${floors[@]}")" -

# System calls per item: a run of 1,000 less a run of one, over 999.
calls() {
    local tool=$1 n=$2 run
    run=$(fresh_run "$n")
    local -a items=("$run/items"/*)
    case $tool in
    quillon) set -- "$program" ;;
    gio) set -- gio trash ;;
    trash-put) set -- trash-put ;;
    esac
    in_run "$run" strace -f -c -o "$run/counts" "$@" "${items[@]}" >/dev/null 2>&1 || true
    awk '$NF == "total" { print $4 }' "$run/counts"
}
flock 9
for tool in "${tools[@]}"; do
    c1=$(calls "$tool" 1)
    cn=$(calls "$tool" 1000)
    printf '%-44s %8s\n' "system calls per item, $tool" "$(((cn - c1) / 999))"
done
flock -u 9

# The flush that puts a drop's records on the disk before any item moves:
# one syncfs of the file system, which waits for whatever else is unwritten
# there (other programs' files too).
flock 9
waits=()
for ((r = 0; r < rounds; r++)); do
    run=$(fresh_run 1000)
    in_run "$run" strace -f --seccomp-bpf -T -e trace=syncfs -o "$run/flush" "$program" "$run/items"/* \
        >/dev/null 2>&1 || true
    waits+=("$(awk -F'<' '/syncfs\(/ { sub(/>.*/, "", $NF); printf "%.1f", $NF * 1000; exit }' "$run/flush")")
done
flock -u 9
printf '%-44s %-22s\n' "syncfs of a 1,000-item drop, ms" "$(spread "${waits[@]}")"

# Peak resident memory at the largest size, and Quillon's own baseline.
largest=$(printf '%s\n' $sizes | sort -n | tail -1)
flock 9
for tool in "${tools[@]}"; do
    run=$(fresh_run "$largest")
    case $tool in
    quillon) set -- "$program" ;;
    gio) set -- gio trash ;;
    trash-put) set -- trash-put ;;
    esac
    in_run "$run" /usr/bin/time -f %M -o "$run/peak" "$@" "$run/items"/* >/dev/null 2>&1 || true
    one_run=$(fresh_run 1)
    in_run "$one_run" /usr/bin/time -f %M -o "$one_run/peak" "$@" "$one_run/items"/* >/dev/null 2>&1 || true
    printf '%-44s %8s KiB at %s items, %s KiB at one\n' "peak resident, $tool" "$(cat "$run/peak")" "$largest" \
        "$(cat "$one_run/peak")"
done
# What the program's resident pages are, read while its quit timer runs.
run=$(fresh_run 1)
env HOME="$run/home" XDG_DATA_HOME="$run/home/.local/share" XDG_CONFIG_HOME="$run/home/.config" \
    XDG_CACHE_HOME="$run/home/.cache" XDG_RUNTIME_DIR="$run/runtime" "$program" "$run/items"/* >/dev/null 2>&1 &
pid=$!
while [ -n "$(ls -A "$run/items")" ] && kill -0 "$pid" 2>/dev/null; do sleep 0.005; done
if [ -r "/proc/$pid/smaps" ]; then
    echo "Quillon's resident memory during the quit timer, by mapping (KiB):"
    awk '
        /^[0-9a-f]+-[0-9a-f]+ / { name = NF >= 6 ? $6 : "[anonymous]"; sub(/.*\//, "", name)
                                  sub(/\.so.*/, "", name); next }
        /^Rss:/ { rss[name] += $2; total += $2 }
        END { for (m in rss) if (rss[m] >= 256) printf "  %-28s %7d\n", m, rss[m]
              printf "  %-28s %7d\n", "total", total }' "/proc/$pid/smaps" | sort -k2 -n -r
fi
wait "$pid" || true
flock -u 9
