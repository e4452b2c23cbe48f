#!/usr/bin/env bash
# Whole-process timings of one pass, as ratios against baselines measured in the same run:
#   a 100 MB file against `base64 -w0` of it to /dev/null;
#   a 300 KB file against the same process on an empty file;
# with no clipboard reachable, so a pass is read + encode + a failed hand-off.
# Then peak memory of a 200 MB pass, and optionally (BIG=1) a 3 GB sparse file end to end.
# Usage: bench/passes.sh [path/to/mdimage]   (default build/release/mdimage)
set -euo pipefail
exe=$(realpath "${1:-build/release/mdimage}")
win_exe=${WIN_EXE:+$(realpath "$WIN_EXE")}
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
  # A stand-in clipboard helper that keeps what it is given, to check the whole text.
  mkdir bin
  printf '#!/bin/sh\nexec cat >"%s/out"\n' "$work" >bin/xclip
  chmod +x bin/xclip
  start=$(date +%s.%N)
  printf '%s\n' "$work/sparse" | PATH="$work/bin:$PATH" DISPLAY=:0 /usr/bin/time -f '%M' -o rss-big \
    "$exe" | tail -2 | head -1
  end=$(date +%s.%N)
  expected_head=$(printf '![](data:image;base64,'; printf 'HEAD' | base64 -w0 | head -c 4)
  echo "snippet: $(stat -c %s out) bytes; head $(head -c 26 out) (expected $expected_head);" \
    "tail $(tail -c 9 out) (expected $(printf '\0\0TAIL' | base64 -w0 | tail -c 8)))"
  awk -v s="$start" -v e="$end" -v m="$(cat rss-big)" 'BEGIN {
    printf "3 GB pass: %.1f s, peak RSS %.1f GB\n", e - s, m / 1048576 }'
fi

# The Windows build under Wine: peak resident memory of the whole Wine process for the same
# 200 MB pass (the text plus its UTF-16 copy for the clipboard), with WIN_EXE=path/to/mdimage.exe.
if [ -n "$win_exe" ] && command -v wine >/dev/null && command -v Xvfb >/dev/null; then
  # The server picks a free display itself, so runs side by side never share one.
  Xvfb -displayfd 3 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  [ -s "$work/display" ] || { echo "could not start Xvfb" >&2; exit 1; }
  export DISPLAY=":$(head -n 1 "$work/display")" WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wineboot --init >/dev/null 2>&1
  printf 'Z:%s\n' "${work//\//\\}\\empty" | /usr/bin/time -f '%M' -o rss-empty wine "$win_exe" >/dev/null
  printf 'Z:%s\n' "${work//\//\\}\\huge" | /usr/bin/time -f '%M' -o rss-win wine "$win_exe" >/dev/null
  awk -v e="$(cat rss-empty)" -v h="$(cat rss-win)" 'BEGIN {
    printf "200 MB, Windows: peak RSS %.0f MB (%.0f MB on an empty file) = %.2f x the file (target <= 4.1)\n",
      h / 1024, e / 1024, (h - e) * 1024 / 200000000 }'
  wineserver -k || true
  kill "$xpid" 2>/dev/null || true
fi
