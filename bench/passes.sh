#!/usr/bin/env bash
# Whole-process timings of one pass, as ratios against baselines measured in the same run:
#   a 100 MB file against `base64 -w0` of it to /dev/null;
#   a 300 KB file against the same process on an empty file;
# with no clipboard reachable, so a pass is read + encode + a failed hand-off.
# Then peak memory of a 200 MB pass, and optionally (BIG=1) a 3 GB sparse file end to end.
# Usage: bench/passes.sh [path/to/mdimage]   (default build/release/mdimage)
set -euo pipefail
exe=$(realpath "${1:-build/release/mdimage}")
runs=${RUNS:-100}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset DISPLAY WAYLAND_DISPLAY

head -c 307200 /dev/urandom >image
: >empty
head -c 100000000 /dev/urandom >big
for f in big image empty; do printf '%s\n' "$work/$f" >"line-$f"; done

# Alternating runs, not one batch after another, since this machine's speed drifts; and the
# small pair apart from the large one, whose 230 MB per run would disturb it.
mapfile -t small < <(python3 "$here/interleave.py" "$runs" "line-image|$exe" "line-empty|$exe")
mapfile -t large < <(python3 "$here/interleave.py" "$((runs / 2))" "line-big|$exe" "|base64|-w0|big")
awk -v a="${large[0]}" -v b="${large[1]}" 'BEGIN {
  printf "100 MB pass:     %7.1f ms median, base64 -w0 %7.1f ms: ratio %.2f (target <= 1.00)\n", a, b, a / b }'
awk -v a="${small[0]}" -v b="${small[1]}" 'BEGIN {
  printf "300 KB pass:     %7.2f ms median, empty file %7.2f ms: difference %+.2f ms (target <= 0.50)\n", a, b, a - b }'

head -c 200000000 /dev/urandom >huge
printf '%s\n' "$work/huge" >line-huge
/usr/bin/time -f '%M' -o rss "$exe" <line-huge >/dev/null
awk '{ printf "200 MB pass:     peak RSS %.0f MB = %.2f x the file (target <= 2.5)\n", $1/1024, $1*1024/200000000 }' rss

if [ "${BIG:-0}" = 1 ]; then
  # A sparse 3 GB file: zeros, except a known head and tail.
  truncate -s 3000000000 sparse
  printf 'HEAD' | dd of=sparse conv=notrunc status=none
  printf 'TAIL' | dd of=sparse bs=1 seek=2999999996 conv=notrunc status=none
  size=$(stat -c %s sparse)
  echo "3 GB file: $size bytes; expected snippet length $((23 + (size + 2) / 3 * 4))"
  command -v xclip >/dev/null && command -v Xvfb >/dev/null || { echo "(needs Xvfb and xclip)"; exit 0; }
  Xvfb :131 -nolisten tcp >/dev/null 2>&1 &
  xpid=$!
  sleep 1
  printf '%s\n' "$work/sparse" | DISPLAY=:131 "$exe" | tail -2 | head -1
  DISPLAY=:131 xclip -o -selection clipboard >out
  echo "clipboard: $(stat -c %s out) bytes, head $(head -c 30 out), tail $(tail -c 12 out)"
  kill "$xpid"
fi
