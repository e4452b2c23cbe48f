#!/usr/bin/env bash
# Installs what is missing, builds every preset and runs every test: unit tests, the executable
# end to end against real X and Wayland clipboards, faults and a short soak (all of it also
# under AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer), the Windows executable
# under Wine, through pipes and at a console, the 64-bit ARM build under qemu-user, and a short
# run of every fuzz target from its kept corpus; clang-tidy on the tool's sources; the packages as
# a release publishes them; the hosted CI's workflows through a linter; what the hosted hosts
# would meet: ShellCheck on every script, a CR LF (core.autocrlf=true) checkout, clang for 64-bit
# ARM at -Werror and the macOS branches.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
source scripts/deps.sh
# Every package that any step installs, at once, before the steps run side by side: two apt-gets
# at once would race for apt's lock (tests/e2e/test_setup.sh checks that none is left out). A
# Node.js of its own keeps its npm (scripts/deps.sh).
install_missing cmake g++ make libgtest-dev libbenchmark-dev googletest xvfb xclip xsel \
  wl-clipboard sway g++-mingw-w64-x86-64-posix wine wine64 tmux clang libclang-rt-14-dev \
  python3 procps dpkg-dev binutils unzip chromium python3-markdown libx11-6 libxfixes3 \
  lintian icoutils librsvg2-bin g++-aarch64-linux-gnu qemu-user clang-tidy ccache nodejs npm \
  shellcheck

# Tests that need an ordinary user (sway refuses root; root reads every file) share this one;
# made here, before tests run side by side and race to make it.
if [ "$(id -u)" = 0 ]; then id mdtest >/dev/null 2>&1 || useradd --system --create-home mdtest; fi

jobs=$(nproc)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
: >"$logs/failed"
# A compiler cache for this run only: the build from source compiles what the release build
# has just compiled, with the same flags.
export CCACHE_DIR=$logs/ccache

# Every step runs even when one before it failed, so one run shows everything that is broken;
# the command fails at the end, naming the steps that failed. Steps may run side by side: each
# one's output goes to a log of its own, printed whole once the step ends, under its name and
# its wall time, one step's report at a time.
step() {
  local name=$1 start=$SECONDS status=0 log
  shift
  log=$(mktemp "$logs/step.XXXXXX")
  # The processor time too (of the step's processes, ended and waited for): on a busy machine,
  # wall times say little of the step itself.
  ("$@" >"$log" 2>&1 </dev/null || status=$?
    times >"$log.cpu"
    exit "$status") || status=$?
  {
    flock 9
    local took processor
    processor=$(awk '{ for (i = 1; i <= NF; i++) { split($i, t, "m"); s += t[1] * 60 + t[2] } }
      END { printf "%.0f", s }' "$log.cpu")
    took="$((SECONDS - start)) s, processor $processor s"
    echo "== $name ($took)"
    cat "$log"
    if ((status)); then
      echo "== $name: FAILED" >&2
      echo "$name" >>"$logs/failed"
    fi
  } 9>"$logs/lock"
  return "$status"
}

# The Windows build is the one the hosted CI's Windows host gets (scripts/ci/windows-build.sh).
build() {
  [ "$1" != windows ] || { scripts/ci/windows-build.sh; return; }
  local cache=()
  [ "$1" != release ] || cache=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake --preset "$1" -DMDIMAGE_TESTS=ON "${cache[@]}" >/dev/null &&
    cmake --build --preset "$1" -j "$jobs"
}

# The README's from-source build needs only a compiler and CMake: build it with both test
# libraries hidden, in a scratch folder.
from_source() {
  local scratch status=0
  scratch=$(mktemp -d)
  cmake --preset release -B "$scratch" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null &&
    cmake --build "$scratch" -j "$jobs" >/dev/null && test -x "$scratch/mdimage" || status=1
  rm -rf "$scratch"
  return "$status"
}

# The packages, their sums and the release notes, checked: what the release workflow publishes.
packages() { scripts/ci/release.sh; }

# release: native; debug: native under the sanitizers; windows: the .exe, tested under Wine;
# arm64: 64-bit ARM Linux, its unit tests and one session under qemu-user. Builds take every
# core, one after another; a preset's tests mostly wait on the processes they drive, so they
# run beside the builds that follow, from the longest (Wine's) to the shortest. A preset whose
# build failed has nothing to test. The lint, the packages and clang-tidy (which reads the
# Windows and release builds' compile commands, once both are done) run beside the rest too.
step "workflows (actionlint)" scripts/ci/lint.sh &
step "scripts (ShellCheck, no pipe into grep -q)" scripts/ci/shellcheck.sh &
for preset in windows release debug arm64; do
  if step "$preset: build" build "$preset"; then
    step "$preset: tests" ctest --preset "$preset" -j "$jobs" &
  else
    echo "$preset: tests (not run)" >>"$logs/failed"
  fi
  if [ "$preset" = release ]; then
    step "packages" packages &
    step "clang-tidy" scripts/tidy.sh &
  fi
  if [ "$preset" = windows ]; then
    step "windows: a core.autocrlf=true clone" scripts/ci/autocrlf-check.sh &
  fi
done
step "clang: 64-bit ARM at -Werror, macOS branches" scripts/ci/clang-check.sh || true
step "fuzz (short)" scripts/fuzz.sh "${FUZZ_SECONDS:-10}" || true
step "from source, without GoogleTest and Google Benchmark" from_source || true
wait

mapfile -t failed <"$logs/failed"
if ((${#failed[@]})); then
  echo "== failed steps:" >&2
  printf '   %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "== all steps passed"
