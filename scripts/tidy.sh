#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy on every source file of the tool, its headers
# included: the portable files and the POSIX platform's as the release build compiles them, the
# Windows platform's as the Windows build does (clang reading MinGW-w64's headers). Prints the
# findings and fails on any. Configures either build first if it has no compile commands yet.
# Usage: scripts/tidy.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
for preset in release windows; do
  [ -f "build/$preset/compile_commands.json" ] || cmake --preset "$preset" >/dev/null
done

# Clang finds no C++ library in Debian's MinGW-w64 (its GCC folder is named "12-posix", which
# clang does not look for): give it the one the cross compiler uses.
cross=x86_64-w64-mingw32-g++-posix
windows=(--extra-arg-before=--target=x86_64-w64-mingw32)
while read -r dir; do
  windows+=("--extra-arg=-isystem$dir")
done < <(echo | "$cross" -xc++ -E -v - 2>&1 | sed -n '/<\.\.\.> search starts here/,/End of search/p' |
  grep '/include/c++')

# One file a process, as many at once as there are processors; "N warnings generated" counts
# what was found in system headers and left out: dropped.
tidy() {
  local build=$1
  shift
  printf '%s\n' "$@" | xargs -P "$(nproc)" -n 1 clang-tidy --quiet -p "build/$build" \
    "${extra[@]}" 2> >(grep -v ' warnings\? generated\.$' >&2)
}
status=0
extra=()
tidy release src/*.cpp src/platform/memory.cpp src/platform/posix*.cpp || status=1
extra=("${windows[@]}")
tidy windows src/platform/windows*.cpp || status=1
if ((status)); then
  echo "clang-tidy: findings above" >&2
else
  echo "clang-tidy: no findings in $(find src -name '*.cpp' | wc -l) files and their headers"
fi
exit "$status"
