#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test: unit tests, and the
# executable end to end against real X and Wayland clipboards, also under the sanitizers.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
source scripts/deps.sh
install_missing cmake g++ make libgtest-dev libbenchmark-dev xvfb xclip xsel wl-clipboard sway

jobs=$(nproc)
for preset in release debug; do
  echo "== $preset"
  cmake --preset "$preset" -DMDIMAGE_TESTS=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
