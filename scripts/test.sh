#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test: unit tests, the executable
# end to end against real X and Wayland clipboards, faults and a short soak (all of it also
# under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer), the Windows executable
# under Wine, through pipes and at a console, the 64-bit ARM build under qemu-user, and a short
# run of every fuzz target; the packages as a release publishes them; the hosted CI's workflows
# through a linter.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
source scripts/deps.sh
install_missing cmake g++ make libgtest-dev libbenchmark-dev googletest xvfb xclip xsel \
  wl-clipboard sway g++-mingw-w64-x86-64-posix wine wine64 tmux clang libclang-rt-14-dev \
  python3 procps dpkg-dev binutils unzip chromium python3-markdown libx11-6 libxfixes3 \
  lintian icoutils librsvg2-bin g++-aarch64-linux-gnu qemu-user

# Tests that need an ordinary user (sway refuses root; root reads every file) share this one;
# made here, before tests run side by side and race to make it.
if [ "$(id -u)" = 0 ]; then id mdtest >/dev/null 2>&1 || useradd --system --create-home mdtest; fi

jobs=$(nproc)
# Every step runs even when one before it failed, so one run shows everything that is broken;
# the command fails at the end, naming the steps that failed.
failed=()
step() {
  local name=$1
  shift
  echo "== $name"
  if ! "$@"; then
    echo "== $name: FAILED" >&2
    failed+=("$name")
  fi
}

# The Windows build is the one the hosted CI's Windows host gets (scripts/ci/windows-build.sh).
build() {
  [ "$1" != windows ] || { scripts/ci/windows-build.sh; return; }
  cmake --preset "$1" -DMDIMAGE_TESTS=ON >/dev/null && cmake --build --preset "$1" -j "$jobs"
}

# The README's from-source build needs only a compiler and CMake: build it with both test
# libraries hidden, in a scratch folder.
from_source() {
  local scratch status=0
  scratch=$(mktemp -d)
  cmake --preset release -B "$scratch" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null &&
    cmake --build "$scratch" -j "$jobs" >/dev/null && test -x "$scratch/mdimage" || status=1
  rm -rf "$scratch"
  return "$status"
}

# The packages, their sums and the release notes, checked: what the release workflow publishes.
packages() { scripts/ci/release.sh; }

# release: native; debug: native under the sanitizers; windows: the .exe, tested under Wine;
# arm64: 64-bit ARM Linux, its unit tests and one session under qemu-user. A preset whose build
# failed has nothing to test.
for preset in release debug windows arm64; do
  before=${#failed[@]}
  step "$preset: build" build "$preset"
  if ((${#failed[@]} > before)); then
    failed+=("$preset: tests (not run)")
  else
    step "$preset: tests" ctest --preset "$preset" -j "$jobs"
  fi
done
step "from source, without GoogleTest and Google Benchmark" from_source
step "packages" packages
step "fuzz (short)" scripts/fuzz.sh "${FUZZ_SECONDS:-10}"
step "workflows (actionlint)" scripts/ci/lint.sh

if ((${#failed[@]})); then
  echo "== failed steps:" >&2
  printf '   %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "== all steps passed"
