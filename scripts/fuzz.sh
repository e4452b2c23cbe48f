#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs them from the kept corpus in fuzz/corpus/<target>.
#
#   scripts/fuzz.sh [seconds]                 every target at once for the given seconds (10):
#                                             each first runs every kept input, then fuzzes on;
#                                             fails on any crash, leak or time-out
#   scripts/fuzz.sh campaign [runs] [seconds] one target after another, each until the given
#                                             executions (10^7) or seconds (3600), whichever
#                                             comes first, at the lowest priority; then merges
#                                             what it found into the kept corpus
#   scripts/fuzz.sh merge <target> <folder>... merges found inputs into the kept corpus
#
# A merge keeps the named seeds and adds only the inputs that reach something they don't
# (libFuzzer's -merge=1). Crash inputs are copied to build/fuzz/crashes; inputs found on the way
# of a short run are dropped.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
targets=(lines shellword snippet console)
bin=$top/build/fuzz/fuzz
# Sets flags to what a target is given beyond libFuzzer's defaults: what reads a line is fed
# no more than the line reader takes.
options() {
  case $1 in
    shellword) flags=(-max_len=4096) ;;
    *) flags=() ;;
  esac
}

build() {
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$(nproc)" >/dev/null
}

# Returns (prints) the executions of a finished run from its log.
executions() {
  grep -o 'stat::number_of_executed_units: [0-9]*' "$1" | grep -o '[0-9]*$'
}

# Runs one target from the kept corpus into the folder (new finds go there); args after it go to
# libFuzzer. On a crash, keeps its input and shows the end of the log.
run() {
  local target=$1 found=$2 log=$2.log
  shift 2
  mkdir -p "$found"
  options "$target"
  if (cd "$found/.." && exec "$bin/fuzz_$target" "${flags[@]}" -print_final_stats=1 \
    "$@" "$found" "$top/fuzz/corpus/$target" >"$log" 2>&1); then
    return 0
  fi
  echo "fuzz_$target: CRASH" >&2
  tail -30 "$log" >&2
  mkdir -p build/fuzz/crashes
  cp "$found"/../crash-* "$found"/../leak-* "$found"/../timeout-* build/fuzz/crashes/ 2>/dev/null || true
  return 1
}

# Merges the folders' inputs into the kept corpus of the target, minimised against its named
# seeds (the files not named by their SHA-1).
merge() {
  local target=$1 kept=$top/fuzz/corpus/$1 fresh
  shift
  fresh=$(mktemp -d)
  find "$kept" -type f ! -regex '.*/[0-9a-f]\{40\}' -exec cp {} "$fresh/" \;
  options "$target"
  "$bin/fuzz_$target" "${flags[@]}" -merge=1 "$fresh" "$kept" "$@" >"$fresh.log" 2>&1 ||
    { tail -20 "$fresh.log" >&2; return 1; }
  rm -rf "$kept" && mv "$fresh" "$kept" && rm -f "$fresh.log"
  echo "fuzz_$target: $(find "$kept" -type f | wc -l) inputs kept"
}

build
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case ${1:-} in
  campaign)
    runs=${2:-10000000}
    seconds=${3:-3600}
    renice -n 19 $$ >/dev/null
    for target in "${targets[@]}"; do
      status=0
      run "$target" "$work/$target" -runs="$runs" -max_total_time="$seconds" || status=$?
      echo "fuzz_$target: $(executions "$work/$target.log") executions"
      merge "$target" "$work/$target"
      ((status == 0)) || exit 1
    done
    ;;
  merge)
    shift
    merge "$@"
    ;;
  *)
    seconds=${1:-10}
    # Every target at once, each for the whole time: the run takes the given seconds, not four
    # times them.
    pids=()
    for target in "${targets[@]}"; do
      run "$target" "$work/$target/found" -max_total_time="$seconds" &
      pids+=($!)
    done
    status=0
    for i in "${!targets[@]}"; do
      target=${targets[i]}
      log=$work/$target/found.log
      if wait "${pids[i]}"; then
        kept=$(grep -o 'seed corpus: files: [0-9]*' "$log" | grep -o '[0-9]*$')
        echo "fuzz_$target: ${kept:-0} kept inputs run, then $(executions "$log") executions in" \
          "${seconds} s, no crash"
      else
        status=1
      fi
    done
    exit $status
    ;;
esac
