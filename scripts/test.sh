#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test: unit tests, the executable
# end to end against real X and Wayland clipboards (also under the sanitizers), and the Windows
# executable under Wine, through pipes and at a console.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
source scripts/deps.sh
install_missing cmake g++ make libgtest-dev libbenchmark-dev googletest xvfb xclip xsel \
  wl-clipboard sway g++-mingw-w64-x86-64-posix wine wine64 tmux

jobs=$(nproc)
# release: native; debug: native under the sanitizers; windows: the .exe, tested under Wine.
for preset in release debug windows; do
  echo "== $preset"
  cmake --preset "$preset" -DMDIMAGE_TESTS=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
