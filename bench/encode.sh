#!/usr/bin/env bash
# Encoder throughput per code path, and markdownImage, as ratios against memcpy of the same
# input measured in the same run (medians of repeated runs).
# Usage: bench/encode.sh [path/to/mdimage_bench]   (default build/release/bench/mdimage_bench)
set -euo pipefail
bench=$(realpath "${1:-build/release/bench/mdimage_bench}")
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$bench" --benchmark_repetitions="${REPS:-9}" --benchmark_min_time=0.2 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_format=json >"$out"
python3 - "$out" <<'PY'
import json, sys
rows = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("aggregate_name") == "median"]
speed = {b["run_name"]: b["bytes_per_second"] for b in rows if "bytes_per_second" in b}
sizes = {"300 KB": 307200, "10 MB": 10485760, "100 MB": 104857600}
names = [("encoder, scalar (reference)", "encodePath/scalar"),
         ("encoder, portable", "encodePath/portable"), ("encoder, AVX2", "encodePath/avx2"),
         ("encoder, AVX-512 VBMI", "encodePath/avx512vbmi"), ("encoder, NEON", "encodePath/neon"),
         ("markdownImage (fresh text)", "markdownImage"), ("memcpy to a fresh buffer", "memcpyFresh"),
         ("ASCII to UTF-16", "widen")]
print(f"{'x memcpy (warm buffers), median':34}" + "".join(f"{s:>10}" for s in sizes))
for label, name in names:
    cells = []
    for size in sizes.values():
        s, base = speed.get(f"{name}/{size}"), speed.get(f"memcpyBaseline/{size}")
        cells.append(f"{s / base:10.2f}" if s and base else f"{'-':>10}")
    print(f"{label:34}" + "".join(cells))
print(f"{'memcpy GB/s':34}" + "".join(f"{speed[f'memcpyBaseline/{v}'] / 1e9:10.1f}" for v in sizes.values()))
fresh = [speed.get(f"markdownImage/{v}", 0) / speed[f"memcpyFresh/{v}"] for v in sizes.values()]
print(f"{'markdownImage x fresh memcpy':34}" + "".join(f"{r:10.2f}" for r in fresh))
PY
