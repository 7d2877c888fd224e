#!/usr/bin/env bash
# Shredding and free-space wiping through Quillon's engine, side by side with
# GNU shred and dd on identical copies, on a real disk. Prints the median wall
# time of several rounds, and the engine's peak memory for a small and a
# large file.
#
#   bench/shred_bench.sh [build-dir]     (SIZE_MIB=256 ROUNDS=5 BENCH_DIR=/var/tmp)
#
# Quillon's figure is the engine's own time (the driver starts Qt first and
# says how long that takes, separately); shred and dd are timed from outside.
#
# Needs root (caches are dropped before each run; the wipe uses a loop-mounted
# ext4 volume) and a built tree: the small driver in bench/ is compiled here
# against that tree's static libraries.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${QUILLON_BUILD_DIR:-$top/build}}" && pwd)
size=${SIZE_MIB:-256}
rounds=${ROUNDS:-5}
[ "$(id -u)" -eq 0 ] || { echo "run as root: caches are dropped and a volume is mounted" >&2; exit 1; }
[ -f "$build/libquillon_program.a" ] || { echo "no built libraries in $build: build it first" >&2; exit 1; }

cmake -S "$top/bench" -B "$build/bench-shred" -DQUILLON_BUILD_DIR="$build" >/dev/null
cmake --build "$build/bench-shred" >/dev/null
driver=$build/bench-shred/shred_bench_driver

work=$(mktemp -d "${BENCH_DIR:-/var/tmp}/quillon-shred-bench-XXXXXX")
cleanup() {
    mountpoint -q "$work/mnt" 2>/dev/null && umount "$work/mnt"
    rm -rf "$work"
}
trap cleanup EXIT
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/run
install -d -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY

cold() { sync; echo 3 >/proc/sys/vm/drop_caches; }

# Seconds the engine itself took (the driver times the shred or wipe alone,
# without loading Qt and making the application object), caches dropped first.
engine() {
    cold
    "$driver" "$@" 2>/dev/null | sed -n 's/^seconds=\([0-9.]*\).*/\1/p'
}

# Wall time of the command in seconds, caches dropped first.
wall() {
    local start end
    cold
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    echo "scale=3; ($end - $start) / 1000000000" | bc
}

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

dd_passes() {   # file passes: the same bytes as the passes, each flushed
    local i
    for ((i = 0; i < $2; i++)); do
        dd if=/dev/zero of="$1" bs=1M count="$size" conv=notrunc,fdatasync status=none
    done
}

echo "file system under $work: $(findmnt -nvo FSTYPE --target "$work") on $(findmnt -nvo SOURCE --target "$work")"
head -c "${size}M" /dev/urandom >"$work/original"

echo
echo "Shredding one ${size} MiB file (median of $rounds, seconds)"
printf '%-8s %10s %10s %14s %8s\n' passes quillon "shred -n" "dd fdatasync" ratio
for passes in 1 3; do
    q=() s=() d=()
    for ((r = 0; r < rounds; r++)); do
        cp "$work/original" "$work/q"; cp "$work/original" "$work/s"; cp "$work/original" "$work/d"
        q+=("$(engine file "$work/q" "$passes")")
        s+=("$(wall shred -n "$passes" "$work/s")")
        d+=("$(wall dd_passes "$work/d" "$passes")")
        rm -f "$work/q" "$work/s" "$work/d"
    done
    mq=$(median "${q[@]}") ms=$(median "${s[@]}") md=$(median "${d[@]}")
    printf '%-8s %10s %10s %14s %8s\n' "$passes" "$mq" "$ms" "$md" "$(echo "scale=2; $mq / $ms" | bc)"
done

echo
touch "$work/empty"
echo "Start-up and quit of the driver around an empty file, cold: $(wall "$driver" file "$work/empty" 1) s"

echo
echo "Peak memory of the engine (one pass, KiB of resident memory)"
for mib in 16 "$size"; do
    head -c "${mib}M" /dev/zero >"$work/m"
    cold
    printf '%6s MiB file: %s\n' "$mib" "$("$driver" file "$work/m" 1 2>/dev/null | sed -n 's/.*peak_kib=\([0-9]*\).*/\1/p')"
done

echo
echo "Wiping the free space of a ${size} MiB ext4 volume (median of $rounds, seconds)"
truncate -s "${size}M" "$work/volume.img"
mkfs.ext4 -q -F -m 0 "$work/volume.img"
mkdir -p "$work/mnt"
mount -o loop "$work/volume.img" "$work/mnt"
echo "(ext4, $(stat -f -c %S "$work/mnt")-byte blocks, no blocks reserved for root)"
fill_and_shred() {   # dd fills the volume, shred overwrites the filler once, rm
    dd if=/dev/zero of="$work/mnt/fill" bs=1M conv=fdatasync status=none || true
    shred -n 1 "$work/mnt/fill"
    rm -f "$work/mnt/fill"
}
q=() p=()
for ((r = 0; r < rounds; r++)); do
    q+=("$(engine wipe "$work/mnt" 1)")
    p+=("$(wall fill_and_shred)")
done
mq=$(median "${q[@]}") mp=$(median "${p[@]}")
printf '%-28s %8s\n' "quillon wipe (1 pass)" "$mq" "dd fill + shred -n 1 + rm" "$mp"
printf '%-28s %8s\n' ratio "$(echo "scale=2; $mq / $mp" | bc)"
