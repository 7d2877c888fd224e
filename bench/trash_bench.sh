#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Dropping files on Quillon beside `gio trash` (and trash-cli's `trash-put`)
# of the same files: the real program on an X server and a session bus, as on
# a desktop. Every run has a home of its own, made just before it, so no run
# follows the deletion of an earlier run's Trash; the tools run in turn,
# interleaved, the order turning each round, and every figure is a ratio
# taken within a round (min / median / max over the rounds).
#
#   bench/trash_bench.sh [build-dir]
#       The full table: SIZES="1 100 1000 10000" ROUNDS=5; whole runs and the
#       per-item cost against both peers, the quit timer as it runs, the fixed
#       cost beyond it and beside a bare Qt Widgets program, system calls per
#       item, the records' flush, peak memory and what the baseline is made of.
#
#   bench/trash_bench.sh --rows all [--program BIN] [--before BIN] [build-dir]
#       The rows of a plain drop's targets, for BIN (default: the build's
#       quillon) and, with --before, for a second program run in the same
#       rounds (A/B: each round runs both and the peer, in turning order):
#         whole     one-file drop, whole run / (gio trash of one file + the
#                   100 ms quit timer)
#         to-trash  from exec to the item in the Trash, one file (strace
#                   timestamps at execve, the renames and the flushes only),
#                   and of it the time in flushes
#         memory    peak resident memory (GNU time %M), 1 and 10,000 files
#         per-file  per file at 10,000 files, fixed cost apart, / gio trash
#         calls     system calls per file (strace -f -c: 1,000 less 1, / 999)
#         window    launch to the first window mapped (xev), for a
#                   Ctrl-drop's question, a Ctrl-launch's question and a
#                   message in the middle of a drop
#       --rows takes a comma-separated list of these names, or all.
#       PAIRS=15 rounds (MEMORY_ROUNDS=5, CALL_ROUNDS=3), PER_FILE_N=10000;
#       BENCH_NICE=N runs everything at that priority.
#
# Needs (Debian packages): x11-utils (xdpyinfo, xev), xvfb (when DISPLAY is
# unset, an Xvfb of its own is started), xdotool, dbus (dbus-run-session,
# when there is no session bus), strace, time, bc, e2fsprogs (chattr),
# coreutils (stdbuf), libglib2.0-bin (gio); the full table also trash-cli and
# cmake with Qt's development files (it builds bench/qt_floor_driver.cpp).
#
# The measured runs keep the caller's priority (or BENCH_NICE's); making each
# run's files is niced. The rounds take the test suite's lock (/tmp/quillon-tests.lock):
# every launch looks at every trash the program sees.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
arguments=("$@")
usage() { sed -n '/^#   bench/,/^# Needs/p' "$0" | sed '$d; s/^# \{0,1\}//'; }
program=${QUILLON_BINARY:-} before= rows= build_arg=
while [ $# -gt 0 ]; do
    case $1 in
    --program) program=$2; shift 2 ;;
    --before) before=$2; shift 2 ;;
    --rows) rows=$2; shift 2 ;;
    -h | --help) usage; exit 0 ;;
    -*) echo "unknown option $1" >&2; usage >&2; exit 2 ;;
    *) build_arg=$1; shift ;;
    esac
done
build=
if [ -z "$program" ] || [ -z "$rows" ]; then
    build=$(cd "${build_arg:-${QUILLON_BUILD_DIR:-$top/build}}" && pwd)
    program=${program:-$build/quillon}
fi
program=$(realpath "$program")
[ -x "$program" ] || { echo "no program at $program: build it first" >&2; exit 1; }
if [ -n "$before" ]; then
    before=$(realpath "$before")
    [ -x "$before" ] || { echo "no program at $before" >&2; exit 1; }
fi
case ,$rows, in
,, ) needed="gio trash-put strace xdpyinfo bc cmake" ;;
*,window,* | *,all,*) needed="gio strace xdpyinfo bc xev xdotool stdbuf chattr" ;;
*) needed="gio strace xdpyinfo bc" ;;
esac
for tool in $needed /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$tool not found" >&2; exit 1; }
done
# A desktop session has a bus; without one, a bus lookup would start one.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    command -v dbus-run-session >/dev/null || { echo "no session bus and no dbus-run-session" >&2; exit 1; }
    exec dbus-run-session -- "$0" "${arguments[@]}"
fi

# A desktop session lets a program hold 1,024 files open (the hard limit is
# higher): every tool runs under that soft limit.
ulimit -Sn 1024

work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/quillon-trash-bench-XXXXXX")
xvfb_pid= xev_pid=
cleanup() {
    [ -z "$xev_pid" ] || kill "$xev_pid" 2>/dev/null || true
    [ -z "$xev_pid" ] || xdotool keyup ctrl 2>/dev/null || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    chattr -R -i "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# BENCH_NICE=N (optional, as root for N < 0): every run (and an Xvfb started
# here) at that priority, for both programs and the peer alike, when other
# work on the machine would otherwise set the times.
if [ -n "${BENCH_NICE:-}" ]; then
    renice -n "$BENCH_NICE" -p $$ >/dev/null
fi

# Without an X server, one of our own (the display number it finds free).
if [ -z "${DISPLAY:-}" ]; then
    command -v Xvfb >/dev/null || { echo "no DISPLAY and no Xvfb" >&2; exit 1; }
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for ((i = 0; i < 100; i++)); do [ -s "$work/display" ] && break; sleep 0.05; done
    export DISPLAY=:$(head -1 "$work/display")
fi
xdpyinfo >/dev/null 2>&1 || { echo "no X server in DISPLAY ($DISPLAY)" >&2; exit 1; }

# A fresh home with n files in it, written out; prints its folder.
fresh_run() {
    local n=$1 run
    # Called in a command substitution: the name must not hang on a counter.
    run=$(mktemp -d "$work/run-XXXXXX")
    mkdir -p "$run/home/.local/share" "$run/home/.config" "$run/home/.cache" "$run/items"
    install -d -m 700 "$run/runtime"
    printf 'version\r1905\r' >"$run/home/.config/Quillon Preferences"
    (cd "$run/items" && seq -f 'file %05g' 1 "$n" | nice xargs -r -d '\n' touch)
    sync
    echo "$run"
}

in_run() {
    local run=$1
    shift
    env HOME="$run/home" XDG_DATA_HOME="$run/home/.local/share" XDG_CONFIG_HOME="$run/home/.config" \
        XDG_CACHE_HOME="$run/home/.cache" XDG_RUNTIME_DIR="$run/runtime" "$@"
}

# The command line of a tool: quillon (the program measured), before (the
# program it is compared with), the peers.
# Sets the caller's array command.
command_of() {
    case $1 in
    quillon) command=("$program") ;;
    before) command=("$before") ;;
    gio) command=(gio trash) ;;
    trash-put) command=(trash-put) ;;
    qt-floor) command=("$floor_driver") ;;
    esac
}

# Runs tool on every item of the run; prints the wall time in ms.
timed() {
    local tool=$1 run=$2 start end left
    local -a items=("$run/items"/*) command
    command_of "$tool"
    [ "$tool" != qt-floor ] || items=()
    # Clock read by the shell itself: no process of its own around the run.
    start=${EPOCHREALTIME/,/.}
    in_run "$run" "${command[@]}" "${items[@]}" >/dev/null 2>&1 || true
    end=${EPOCHREALTIME/,/.}
    # The processor time of the run (user and system, the tool and what it
    # waited for): the subshell's children are this run only.
    # (times runs in this shell, not in a pipeline's subshell of its own).
    times >"$run/times"
    awk 'NR == 2 { split($1 " " $2, t, /[ms ]+/); printf "%.3f\n", (t[1] * 60 + t[2] + t[3] * 60 + t[4]) * 1000 }' \
        "$run/times" >"$run/cpu"
    left=$(find "$run/items" -mindepth 1 | wc -l)
    [ "$tool" = qt-floor ] || [ "$left" -eq 0 ] || { echo "$tool left $left items behind" >&2; exit 1; }
    echo "scale=3; ($end - $start) * 1000 / 1" | bc
}

spread() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f / %.2f / %.2f", v[1], v[int((NR + 1) / 2)], v[NR] }'
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { echo "scale=4; $1 / $2" | bc; }

# System calls of tool on a fresh run of n items, counted by strace -f -c;
# prints the total and leaves the table in the file named.
calls() {
    local tool=$1 n=$2 table=$3 run
    local -a command
    command_of "$tool"
    run=$(fresh_run "$n")
    in_run "$run" strace -f -c -o "$table" "${command[@]}" "$run/items"/* >/dev/null 2>&1 || true
    awk '$NF == "total" { print $4 }' "$table"
}

exec 9>/tmp/quillon-tests.lock

# ---------------------------------------------------------------------------
# The rows of a plain drop's targets, for the program and, with --before, for
# a second program in the same rounds.
pairs=${PAIRS:-15}
per_file_n=${PER_FILE_N:-10000}
programs=(quillon)
[ -z "$before" ] || programs+=(before)
label() {
    case $1 in
    quillon) if [ -n "$before" ]; then echo after; else echo Quillon; fi ;;
    *) echo "$1" ;;
    esac
}
# The tools of round r (the first argument), in an order that turns each round.
turn() {
    local r=$1 k
    shift
    for ((k = 0; k < $#; k++)); do
        local i=$(((r + k) % $# + 1))
        echo "${!i}"
    done
}
med1() { printf '%.1f' "$(median "$@")"; }
# KiB to MB (10^6 bytes), one value a line.
mb() { awk '{ printf "%.1f\n", $1 * 1024 / 1000000 }'; }
line() { printf '%-66s %-24s %12s %12s %s\n' "$@"; }
# Of the array named (tool,round -> value), the values of tool over n rounds.
values() {
    local -n of=$1
    local r
    for ((r = 0; r < $3; r++)); do echo "${of[$2,$r]}"; done
}
# After / before, per round, of the array named; a row only with --before.
after_before() {
    [ -n "$before" ] || return 0
    local -n v=$1
    local n=$4 r
    local -a rs=()
    for ((r = 0; r < n; r++)); do rs+=("$(ratio "${v[quillon,$r]}" "${v[before,$r]}")"); done
    line "$2, after / before" "$(spread "${rs[@]}")" "$(med1 $(values "$1" quillon "$n")) $3" \
        "$(med1 $(values "$1" before "$n")) $3" "about 1 or less"
}

row_whole() {
    local -A whole=() cpu=()
    local r tool p run
    for ((r = 0; r < pairs; r++)); do
        flock 9
        for tool in $(turn "$r" "${programs[@]}" gio); do
            run=$(fresh_run 1)
            whole[$tool,$r]=$(timed "$tool" "$run")
            cpu[$tool,$r]=$(cat "$run/cpu")
        done
        flock -u 9
    done
    for p in "${programs[@]}"; do
        local -a rs=() cs=()
        for ((r = 0; r < pairs; r++)); do
            rs+=("$(ratio "${whole[$p,$r]}" "$(echo "${whole[gio,$r]} + 100" | bc)")")
            cs+=("$(ratio "${cpu[$p,$r]}" "${cpu[gio,$r]}")")
        done
        line "1 file, whole run / (gio trash + 100 ms timer), $(label "$p")" "$(spread "${rs[@]}")" \
            "$(med1 $(values whole "$p" "$pairs")) ms" "$(med1 $(values whole gio "$pairs")) ms" "<= 1.1"
        line "  processor time (user + system) / gio trash's" "$(spread "${cs[@]}")" \
            "$(med1 $(values cpu "$p" "$pairs")) ms" "$(med1 $(values cpu gio "$pairs")) ms" -
    done
    after_before whole "1 file, whole run" ms "$pairs"
    after_before cpu "1 file, processor time" ms "$pairs"
}

# Milliseconds from the tool's execve to the end of the rename that moves the
# one item of a fresh run, and of them the milliseconds spent in flushes
# (syncfs, fsync, fdatasync, sync) before it: strace stops the tool at those
# calls only (--seccomp-bpf), with the time of entry (-ttt) and each call's
# length (-T); the move is the rename whose source is in the items' folder,
# by path or by a descriptor of that folder (-y shows its path). A flush waits for whatever else is unwritten on the file
# system, other programs' files too.
exec_to_trash() {
    local tool=$1 run ms
    local -a command
    command_of "$tool"
    run=$(fresh_run 1)
    in_run "$run" strace -f --seccomp-bpf -ttt -T -y -o "$run/trace" \
        -e trace=execve,rename,renameat,renameat2,syncfs,fsync,fdatasync,sync \
        "${command[@]}" "$run/items"/* >/dev/null 2>&1 || true
    ms=$(awk -v items="$run/items" '
        function length_of(l) { l = $NF; gsub(/[<>]/, "", l); return l }
        !start && /execve\(/ && / = 0 </ { start = $2 }
        start && /(syncfs|fsync|fdatasync|sync)(\(| resumed)/ && /<[0-9.]+>$/ { flushed += length_of() }
        start && /rename/ && (index($0, "\"" items "/") || index($0, "<" items ">")) && / = 0 </ {
            printf "%.2f %.2f", ($2 + length_of() - start) * 1000, flushed * 1000; exit }' "$run/trace")
    [ -n "$ms" ] || { echo "no move of the item traced for $tool (see $run/trace)" >&2; exit 1; }
    echo "$ms"
}

row_to_trash() {
    local -A moved=() flushed=() unflushed=()
    local r tool p both
    for ((r = 0; r < pairs; r++)); do
        flock 9
        for tool in $(turn "$r" "${programs[@]}" gio); do
            both=$(exec_to_trash "$tool")
            moved[$tool,$r]=${both% *} flushed[$tool,$r]=${both#* }
            unflushed[$tool,$r]=$(echo "${both% *} - ${both#* }" | bc)
        done
        flock -u 9
    done
    for p in "${programs[@]}"; do
        local -a rs=()
        for ((r = 0; r < pairs; r++)); do rs+=("$(ratio "${moved[$p,$r]}" "${moved[gio,$r]}")"); done
        line "1 file, exec to the item in the Trash, ms, $(label "$p")" "$(spread $(values moved "$p" "$pairs"))" \
            "$(med1 $(values moved "$p" "$pairs")) ms" "$(med1 $(values moved gio "$pairs")) ms" "<= 20 ms"
        line "  the same / gio trash's exec to its item in the Trash" "$(spread "${rs[@]}")" "" "" -
        line "  of it in flushes (syncfs, fsync, fdatasync), ms" "$(spread $(values flushed "$p" "$pairs"))" \
            "$(med1 $(values flushed "$p" "$pairs")) ms" "$(med1 $(values flushed gio "$pairs")) ms" -
        line "  the rest (exec to the item, flushes apart), ms" "$(spread $(values unflushed "$p" "$pairs"))" \
            "$(med1 $(values unflushed "$p" "$pairs")) ms" "$(med1 $(values unflushed gio "$pairs")) ms" -
    done
    after_before moved "1 file, exec to the item in the Trash" ms "$pairs"
    after_before unflushed "1 file, exec to the item, flushes apart" ms "$pairs"
}

# Peak resident KiB of the tool dropping n files (GNU time's %M).
peak_kib() {
    local tool=$1 n=$2 run
    local -a command
    command_of "$tool"
    run=$(fresh_run "$n")
    in_run "$run" /usr/bin/time -f %M -o "$run/peak" "${command[@]}" "$run/items"/* >/dev/null 2>&1 || true
    [ -z "$(ls -A "$run/items")" ] || { echo "$tool left items behind" >&2; exit 1; }
    tail -1 "$run/peak"
}

row_memory() {
    local rounds=${MEMORY_ROUNDS:-5} n r tool p target
    for n in 1 "$per_file_n"; do
        local -A peak=()
        for ((r = 0; r < rounds; r++)); do
            flock 9
            for tool in $(turn "$r" "${programs[@]}" gio); do peak[$tool,$r]=$(peak_kib "$tool" "$n"); done
            flock -u 9
        done
        target="<= 15 MB"
        [ "$n" -eq 1 ] || target="<= 25 MB"
        local g
        g=$(median $(values peak gio "$rounds"))
        for p in "${programs[@]}"; do
            local q
            q=$(median $(values peak "$p" "$rounds"))
            line "peak resident, $n file$([ "$n" -eq 1 ] || echo s), MB, $(label "$p")" "$(spread $(values peak "$p" "$rounds" | mb))" \
                "$(echo "scale=1; $q * 1024 / 1000000" | bc) MB" "$(echo "scale=1; $g * 1024 / 1000000" | bc) MB" \
                "$target ($(echo "scale=2; $q / $g" | bc) x gio)"
        done
        after_before peak "peak resident, $n file$([ "$n" -eq 1 ] || echo s)" KiB "$rounds"
    done
}

row_per_file() {
    local -A one=() many=() per=() cpu1=() cpun=() cpuper=()
    local r tool p run n=$per_file_n
    for ((r = 0; r < pairs; r++)); do
        flock 9
        for tool in $(turn "$r" "${programs[@]}" gio); do
            run=$(fresh_run 1)
            one[$tool,$r]=$(timed "$tool" "$run")
            cpu1[$tool,$r]=$(cat "$run/cpu")
            run=$(fresh_run "$n")
            many[$tool,$r]=$(timed "$tool" "$run")
            cpun[$tool,$r]=$(cat "$run/cpu")
        done
        flock -u 9
    done
    # Each tool's fixed cost: the median of its one-file runs.
    for tool in "${programs[@]}" gio; do
        local fixed fixedcpu
        fixed=$(median $(values one "$tool" "$pairs"))
        fixedcpu=$(median $(values cpu1 "$tool" "$pairs"))
        for ((r = 0; r < pairs; r++)); do
            per[$tool,$r]=$(echo "scale=4; (${many[$tool,$r]} - $fixed) / ($n - 1) * 1000" | bc)
            cpuper[$tool,$r]=$(echo "scale=4; (${cpun[$tool,$r]} - $fixedcpu) / ($n - 1) * 1000" | bc)
        done
    done
    for p in "${programs[@]}"; do
        local -a rs=() ws=() cs=()
        for ((r = 0; r < pairs; r++)); do
            rs+=("$(ratio "${per[$p,$r]}" "${per[gio,$r]}")")
            ws+=("$(ratio "${many[$p,$r]}" "${many[gio,$r]}")")
            cs+=("$(ratio "${cpuper[$p,$r]}" "${cpuper[gio,$r]}")")
        done
        line "$n files, per file, fixed cost apart / gio trash, $(label "$p")" "$(spread "${rs[@]}")" \
            "$(med1 $(values per "$p" "$pairs")) us" "$(med1 $(values per gio "$pairs")) us" "<= 1.0"
        line "  processor time per file, fixed cost apart / gio trash's" "$(spread "${cs[@]}")" \
            "$(med1 $(values cpuper "$p" "$pairs")) us" "$(med1 $(values cpuper gio "$pairs")) us" -
        line "$n files, whole run / gio trash, $(label "$p")" "$(spread "${ws[@]}")" \
            "$(med1 $(values many "$p" "$pairs")) ms" "$(med1 $(values many gio "$pairs")) ms" -
    done
    after_before per "$n files, per file, fixed cost apart" us "$pairs"
    after_before cpuper "$n files, processor time per file, fixed cost apart" us "$pairs"
}

row_calls() {
    local rounds=${CALL_ROUNDS:-3} n=1000 r tool
    for tool in "${programs[@]}" gio; do
        local -a each=()
        flock 9
        for ((r = 0; r < rounds; r++)); do
            local c1 cn
            c1=$(calls "$tool" 1 "$work/calls-$tool-1")
            cn=$(calls "$tool" "$n" "$work/calls-$tool-$n")
            each+=("$(echo "scale=2; ($cn - $c1) / ($n - 1)" | bc)")
        done
        flock -u 9
        line "system calls per file (1,000 less 1, / 999), $(label "$tool")" "$(spread "${each[@]}")" \
            "$(med1 "${each[@]}")" "" "$([ "$tool" = gio ] || echo "<= 20")"
        # By call, from the last round: those made about once a file or more.
        awk -v n="$n" '
            FNR == 1 { f++ } $NF == "total" || $4 !~ /^[0-9]+$/ { next }
            f == 1 { base[$NF] = $4; next }
            { d = ($4 - base[$NF]) / (n - 1); if (d >= 0.5) printf "%s %.1f\n", $NF, d }' \
            "$work/calls-$tool-1" "$work/calls-$tool-$n" | sort -k2 -g -r |
            awk '{ s = s (NR > 1 ? ", " : "    ") $1 " " $2 } END { print s }'
    done
}

# Every top-level window mapped on the display, one event per line, each line
# stamped with the time it arrived: xev on the root window's substructure, a
# client of its own, so the program is neither traced nor polled.
watch_windows() {
    [ -z "$xev_pid" ] || return 0
    mkfifo "$work/xev.fifo"
    stdbuf -oL xev -root -event substructure >"$work/xev.fifo" 2>/dev/null &
    xev_pid=$!
    while IFS= read -r l; do echo "${EPOCHREALTIME/,/.} $l"; done <"$work/xev.fifo" >"$work/xev.log" &
    sleep 0.5
}

# The first window mapped after the time given (not an override-redirect
# one): milliseconds since that time, and its id.
mapped_after() {
    awk -v s="$1" '
        $2 == "MapNotify" && $1 + 0 > s + 0 {
            t = $1
            if ((getline more) > 0 && more ~ /override NO/) {
                split(more, f, " "); id = f[5]; sub(/,$/, "", id)
                printf "%.2f %s\n", (t - s) * 1000, id; exit
            }
        }' "$work/xev.log"
}

# Milliseconds from the launch of the tool to its first window: ctrl, a
# one-file drop with Ctrl held (the delete question); open, a launch without
# items with Ctrl held and one item in the Trash (the question of emptying
# it); locked, a plain drop of three files whose middle one is immutable (its
# message comes after the first item moved). Each window is answered with
# Return (Cancel, Cancel, OK).
exec_to_window() {
    local tool=$1 kind=$2 run start pid found= waited trash
    local -a command items
    command_of "$tool"
    case $kind in
    ctrl)
        run=$(fresh_run 1)
        items=("$run/items"/*)
        xdotool keydown ctrl
        ;;
    open)
        run=$(fresh_run 0)
        trash=$run/home/.local/share/Trash
        mkdir -p "$trash/files" "$trash/info"
        : >"$trash/files/kept"
        printf '[Trash Info]\nPath=%s\nDeletionDate=2026-01-01T00:00:00\n' "$run/items/kept" >"$trash/info/kept.trashinfo"
        items=()
        xdotool keydown ctrl
        ;;
    locked)
        run=$(fresh_run 3)
        chattr +i "$run/items/file 00002"
        items=("$run/items"/*)
        ;;
    esac
    start=${EPOCHREALTIME/,/.}
    in_run "$run" "${command[@]}" "${items[@]}" >/dev/null 2>&1 &
    pid=$!
    for ((waited = 0; waited < 300; waited++)); do
        found=$(mapped_after "$start")
        [ -z "$found" ] && kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    [ "$kind" = locked ] || xdotool keyup ctrl
    if [ -n "$found" ]; then
        xdotool windowfocus --sync "${found#* }" 2>/dev/null || true
        sleep 0.15
        xdotool key Return
    fi
    for ((waited = 0; waited < 500; waited++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.02
    done
    kill -0 "$pid" 2>/dev/null && kill "$pid"
    wait "$pid" || true
    [ "$kind" != locked ] || chattr -i "$run/items/file 00002"
    [ -n "$found" ] || { echo "$tool showed no window ($kind)" >&2; exit 1; }
    echo "${found%% *}"
}

row_window() {
    local kind r tool p
    watch_windows
    for kind in ctrl open locked; do
        if [ "$kind" = locked ]; then
            : >"$work/probe"
            if ! chattr +i "$work/probe" 2>/dev/null; then
                echo "(no immutable files on this file system: no row for a message in the middle of a drop)"
                continue
            fi
            chattr -i "$work/probe"
        fi
        local -A shown=()
        for ((r = 0; r < pairs; r++)); do
            flock 9
            for tool in $(turn "$r" "${programs[@]}"); do shown[$tool,$r]=$(exec_to_window "$tool" "$kind"); done
            flock -u 9
        done
        local what
        case $kind in
        ctrl) what="launch to the first window, Ctrl-drop of 1 file" ;;
        open) what="launch to the first window, Ctrl-launch, 1 in Trash" ;;
        locked) what="launch to the first window, drop of 3, middle locked" ;;
        esac
        for p in "${programs[@]}"; do
            line "$what, $(label "$p")" "$(spread $(values shown "$p" "$pairs"))" \
                "$(med1 $(values shown "$p" "$pairs")) ms" "" "no slower than before"
        done
        after_before shown "$what" ms "$pairs"
    done
}

issue_rows() {
    local row
    echo "$(date '+%F %R'); machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); files on" \
        "$(df -T "$work" | awk 'NR == 2 { print $2 }'); open files $(ulimit -Sn); display $DISPLAY"
    echo "program: $program${before:+; before: $before}; peer: gio $(gio --version 2>/dev/null | head -1)"
    echo "rounds: $pairs (memory ${MEMORY_ROUNDS:-5}, system calls ${CALL_ROUNDS:-3}); priority $(nice)"
    # One launch of each, not measured: the X server's first keymap for a
    # client and the page cache are paid before the first round.
    local tool
    for tool in "${programs[@]}" gio; do timed "$tool" "$(fresh_run 1)" >/dev/null; done
    line row "min / median / max" "$(label quillon)" "peer/before" target
    for row in ${rows//,/ }; do
        case $row in
        all) row_whole; row_to_trash; row_memory; row_per_file; row_calls; row_window ;;
        whole) row_whole ;;
        to-trash) row_to_trash ;;
        memory) row_memory ;;
        per-file) row_per_file ;;
        calls) row_calls ;;
        window) row_window ;;
        *) echo "unknown row $row" >&2; exit 2 ;;
        esac
    done
    echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
}

# ---------------------------------------------------------------------------
# The full table.
full_table() {
    # The least any Qt Widgets program spends on the X server, built here.
    cmake -S "$top/bench" -B "$build/bench-trash" -DQUILLON_BUILD_DIR="$build" >/dev/null
    cmake --build "$build/bench-trash" --target qt_floor_driver >/dev/null
    floor_driver=$build/bench-trash/qt_floor_driver
    rounds=${ROUNDS:-5}
    sizes=${SIZES:-1 100 1000 10000}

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
    flock 9
    for tool in "${tools[@]}"; do
        c1=$(calls "$tool" 1 "$work/counts-$tool-1")
        cn=$(calls "$tool" 1000 "$work/counts-$tool-1000")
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
}

if [ -n "$rows" ]; then
    issue_rows
else
    full_table
fi
