#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test: unit tests, the executable
# end to end against real X and Wayland clipboards, faults and a short soak (all of it also
# under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer), the Windows executable
# under Wine, through pipes and at a console, the 64-bit ARM build under qemu-user, and a short
# run of every fuzz target.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
source scripts/deps.sh
install_missing cmake g++ make libgtest-dev libbenchmark-dev googletest xvfb xclip xsel \
  wl-clipboard sway g++-mingw-w64-x86-64-posix wine wine64 tmux clang libclang-rt-14-dev \
  python3 procps dpkg-dev binutils unzip chromium python3-markdown \
  lintian icoutils librsvg2-bin g++-aarch64-linux-gnu qemu-user

# Tests that need an ordinary user (sway refuses root; root reads every file) share this one;
# made here, before tests run side by side and race to make it.
if [ "$(id -u)" = 0 ]; then id mdtest >/dev/null 2>&1 || useradd --system --create-home mdtest; fi

jobs=$(nproc)
# release: native; debug: native under the sanitizers; windows: the .exe, tested under Wine;
# arm64: 64-bit ARM Linux, its unit tests and one session under qemu-user.
for preset in release debug windows arm64; do
  echo "== $preset"
  cmake --preset "$preset" -DMDIMAGE_TESTS=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

# The README's from-source build needs only a compiler and CMake: build it with both test
# libraries hidden, in a scratch folder.
echo "== from source, without GoogleTest and Google Benchmark"
scratch=$(mktemp -d)
cmake --preset release -B "$scratch" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
cmake --build "$scratch" -j "$jobs" >/dev/null
test -x "$scratch/mdimage"
rm -rf "$scratch"

echo "== packages"
scripts/package.sh
bash tests/package/check.sh

echo "== fuzz (short)"
scripts/fuzz.sh "${FUZZ_SECONDS:-10}"
