#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, with AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for the given number of seconds (default 10), all at once, from the committed
# seeds; prints executions and exits non-zero on any crash. Inputs found on the way go to a
# scratch folder.
set -euo pipefail
seconds=${1:-10}
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every target at once, each for the whole time: the run takes the given seconds, not four
# times them.
targets=(lines shellword snippet console)
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  (cd "$work" && exec "$top/build/fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" \
    -print_final_stats=1 "$work/$target" "$top/fuzz/corpus/$target" >"$work/$target.log" 2>&1) &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  target=${targets[i]}
  if wait "${pids[i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$target.log" | grep -o '[0-9]*$')
    echo "fuzz_$target: $runs executions in ${seconds} s, no crash"
  else
    echo "fuzz_$target: CRASH" >&2
    tail -30 "$work/$target.log" >&2
    mkdir -p "$top/build/fuzz/crashes" && cp "$work"/crash-* "$top/build/fuzz/crashes/" 2>/dev/null || true
    status=1
  fi
done
exit $status
