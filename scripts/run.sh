#!/usr/bin/env bash
# Installs what the build needs, builds the release preset and starts the tool, saying what it
# does along the way. The first build, on every core, took 20 s in two runs on a 2-core machine
# busy with other builds (load average 2 to 5; 12 to 14 s of processor time); later runs rebuild
# only what changed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/deps.sh"
if [ "$(uname)" = Linux ]; then
  echo "run.sh: checking for cmake, g++, make and xclip (installs what is missing)..."
  install_missing cmake g++ make xclip
fi
log=$top/build/run-build.log
mkdir -p "$top/build"
if [ -x "$top/build/release/mdimage" ]; then
  echo "run.sh: rebuilding what changed..."
else
  echo "run.sh: building mdimage for the first time (about 20 seconds on 2 busy cores)..."
fi
start=$SECONDS
if ! { cmake --preset release -S "$top" -DMDIMAGE_TESTS=OFF -DMDIMAGE_BENCH=OFF &&
  cmake --build "$top/build/release" --target mdimage -j "$(nproc)"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "run.sh: the build failed (log above, also in $log)" >&2
  exit 1
fi
echo "run.sh: built in $((SECONDS - start)) s; starting build/release/mdimage (Ctrl+C ends it)"
echo
exec "$top/build/release/mdimage"
