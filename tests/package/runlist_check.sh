#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What `packages.sh run` installs is enough to build and package Quillon on a
# fresh system: every program the build runs (as configured in BUILD_DIR) and
# every program the packaging runs (traced while CPack makes the package)
# comes from a package of that list, from one they depend on, or from an
# essential one. Usage: runlist_check.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The build's programs: the tools CMake found, and Qt's code generators.
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
tools=()
for entry in CMAKE_COMMAND CMAKE_CXX_COMPILER CMAKE_MAKE_PROGRAM CMAKE_AR CMAKE_RANLIB CMAKE_LINKER \
    PKG_CONFIG_EXECUTABLE DPKG_BUILDFLAGS GZIP; do
  tool=$(cache "$entry")
  [ -n "$tool" ] || fail "$entry is not in the build's cache"
  tools+=("$tool")
done
while read -r tool; do tools+=("$tool"); done < <(
  grep -ho '"\(MOC\|RCC\)_EXECUTABLE" *: *"[^"]*"' "$build"/CMakeFiles/*_autogen.dir/*.json | sed 's/.*: *"//; s/"$//' | sort -u)

# The packaging's programs, as they run.
mkdir "$work/trace"
strace -ff -qq -e trace=execve -o "$work/trace/process" cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack" 2>&1 ||
  fail "CPack could not make the package: $(cat "$work/cpack")"
while read -r tool; do tools+=("$tool"); done < <(cat "$work"/trace/process.* | sed -n 's/^execve("\([^"]*\)".*= 0$/\1/p' | sort -u)

# What the run list brings.
mapfile -t listed < <("$top/scripts/packages.sh" list run)
# apt reads what packages need from its lists: fetched once where they are not.
apt-cache show "${listed[0]}" >/dev/null 2>&1 || apt-get update -qq
available=$( (apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
                --no-enhances "${listed[@]}" | grep -v '^ ' | grep -v '^<'
              dpkg-query -W -f='${Package} ${Essential}\n' | awk '$2 == "yes" { print $1 }') | sed 's/:.*//' | sort -u)

# A compiler launcher (ccache) is the developer's own choice for this build,
# not something a fresh system needs.
launcher=$(cache CMAKE_CXX_COMPILER_LAUNCHER)

checked=0
for tool in $(printf '%s\n' "${tools[@]}" | sort -u); do
  case $tool in "$top"/* | "$build"/* | "$work"/*) continue ;; esac
  [ -n "$launcher" ] && [ "$(basename "$tool")" = "$(basename "$launcher")" ] && continue
  # The packages that hold it ("a, b: path"; a diversion's line is no owner).
  owners=""
  for path in "$tool" "$(readlink -f "$tool")" "${tool/#\/usr\/bin//bin}" "${tool/#\/usr\/sbin//sbin}"; do
    owners=$(dpkg-query -S "$path" 2>/dev/null | grep -v '^diversion by' | head -n1 | sed 's/: .*//; s/:[^ ,]*//g; s/,/ /g') &&
      [ -n "$owners" ] && break
  done
  [ -n "$owners" ] || fail "$tool belongs to no installed package"
  brought=""
  for owner in $owners; do grep -qx "$owner" <<<"$available" && brought=1; done
  [ -n "$brought" ] || fail "$tool (package $owners) is not brought by 'packages.sh run'"
  checked=$((checked + 1))
  echo "$tool: $owners"
done
echo "the run list brings all $checked programs the build and the packaging run"
