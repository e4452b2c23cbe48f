#!/usr/bin/env bash
# Encoder throughput per code path, and the step the Windows build adds (the text widened into
# the clipboard's UTF-16 block), as ratios against memcpy of the same input measured in the same
# run (medians of REPS interleaved repetitions, default 9). Rows are explained in
# docs/benchmarks.md under "The encoder"; a path the processor lacks prints no row.
# Usage: bench/encode.sh [path/to/mdimage_bench]   (default build/release/bench/mdimage_bench)
set -euo pipefail
reps=${REPS:-9}
[[ $reps =~ ^[1-9][0-9]*$ ]] || { echo "REPS must be a whole number from 1 up, not '$reps'" >&2; exit 2; }
bench=$(realpath "${1:-build/release/bench/mdimage_bench}")
out=$(mktemp)
trap 'rm -f "$out" "$out.log"' EXIT
echo "$(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1), $(nproc) cores;" \
  "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
"$bench" --benchmark_repetitions="$reps" --benchmark_min_time=0.2 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$out" 2>"$out.log" || { cat "$out.log" >&2; exit 1; }
python3 - "$out" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
# One repetition (REPS=1) has no aggregates: its one run stands as its median.
rows = [b for b in runs if b.get("aggregate_name") == "median"] or \
    [b for b in runs if b.get("run_type") == "iteration"]
speed = {b["run_name"]: b["bytes_per_second"] for b in rows if "bytes_per_second" in b}
if not speed:
    sys.exit("the benchmark reported no speeds")
sizes = {"300 KB": 307200, "10 MB": 10485760, "100 MB": 104857600}
# (label, benchmark, baseline): each speed as a multiple of its baseline's at the same size.
names = [("encoder, AVX-512 VBMI", "encodePath/avx512vbmi", "memcpyBaseline"),
         ("encoder, AVX2", "encodePath/avx2", "memcpyBaseline"),
         ("encoder, NEON", "encodePath/neon", "memcpyBaseline"),
         ("encoder, portable", "encodePath/portable", "memcpyBaseline"),
         ("encoder, scalar (reference)", "encodePath/scalar", "memcpyBaseline"),
         ("Windows: text widened to UTF-16", "widen", "memcpyBaseline")]
print(f"{'speed as a multiple of memcpy':34}" + "".join(f"{s:>10}" for s in sizes))
for label, name, baseline in names:
    cells = [(speed.get(f"{name}/{v}"), speed.get(f"{baseline}/{v}")) for v in sizes.values()]
    if not any(s for s, _ in cells):
        continue  # a path this processor lacks
    print(f"{label:34}" + "".join(f"{s / b:10.2f}" if s and b else f"{'-':>10}" for s, b in cells))
print(f"{'memcpy, GB/s (the baseline)':34}" + "".join(f"{speed[f'memcpyBaseline/{v}'] / 1e9:10.1f}" for v in sizes.values()))
PY
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
