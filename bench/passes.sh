#!/usr/bin/env bash
# Whole-process timings of one pass, as ratios against baselines measured in the same run. A
# pass goes into a stand-in clipboard helper that discards its input (`cat >/dev/null`, as
# "xclip"), so it is read + encode + hand-over, without a clipboard's own cost:
#   a 100 MB file against the same text made by the shell into `cat`:
#     { printf '![](data:image;base64,'; base64 -w0 F; printf ')'; } | cat >/dev/null
#   back to back, and each run after IDLE seconds (default 3) of idle, as a user's next drop;
#   a 300 KB file against the same process on an empty file;
# then peak memory of a 200 MB pass, and optionally (BIG=1) a 3 GB sparse file end to end;
# with WIN_EXE, the Windows build's peak memory under Wine, and with WIN_BASE as well, its
# 100 MB pass against an older Windows build (WIN_RUNS pairs, default 10).
# Usage: bench/passes.sh [path/to/mdimage]   (default build/release/mdimage)
# Environment: RUNS (default 20: 20 small pairs, 10 large pairs back to back, 3 after idle),
# IDLE seconds (default 3; 0 leaves out the idle runs), BIG=1, WIN_EXE=path/to/mdimage.exe.
# Under a minute with the defaults on a busy 2-core machine; BIG=1 adds its 3 GB pass (20 to 45 s).
set -euo pipefail
exe=$(realpath "${1:-build/release/mdimage}")
win_exe=${WIN_EXE:+$(realpath "$WIN_EXE")}
runs=${RUNS:-20}
idle=${IDLE:-3}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset WAYLAND_DISPLAY
mkdir bin
printf '#!/bin/sh\nexec cat >/dev/null\n' >bin/xclip
chmod +x bin/xclip
# Only the stand-in is found; the shell command runs by the same PATH.
export DISPLAY=:4242 PATH="$work/bin:$PATH"
# shellcheck disable=SC2016  # the command's own $1, for the shell that runs it
printf '%s\n' '{ printf '"'"'![](data:image;base64,'"'"'; base64 -w0 "$1"; printf '"'"')'"'"'; } | cat >/dev/null' >shell.sh

head -c 307200 /dev/urandom >image
: >empty
head -c 100000000 /dev/urandom >big
for f in big image empty; do printf '%s\n' "$work/$f" >"line-$f"; done
echo "$(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -1), $(nproc) cores;" \
  "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"

# Alternating runs, not one batch after another, since this machine's speed drifts; and the
# small pair apart from the large one.
mapfile -t small < <(python3 "$here/interleave.py" "$runs" "line-image|$exe" "line-empty|$exe")
mapfile -t large < <(python3 "$here/interleave.py" "$((runs / 2))" "line-big|$exe" "|sh|shell.sh|big")
awk -v a="${large[0]}" -v b="${large[1]}" 'BEGIN {
  printf "100 MB pass, back to back:  %7.1f ms median, shell into cat %7.1f ms: ratio %.2f (goal <= 0.80)\n", a, b, a / b }'
if [ "$idle" != 0 ]; then
  mapfile -t slow < <(IDLE=$idle python3 "$here/interleave.py" "$((runs / 10 > 3 ? runs / 10 : 3))" \
    "line-big|$exe" "|sh|shell.sh|big")
  awk -v a="${slow[0]}" -v b="${slow[1]}" -v i="$idle" 'BEGIN {
    printf "100 MB pass, after %s s idle: %6.1f ms median, shell into cat %7.1f ms: ratio %.2f (goal <= 0.80)\n", i, a, b, a / b }'
fi
awk -v a="${small[0]}" -v b="${small[1]}" 'BEGIN {
  printf "300 KB pass:                %7.2f ms median, empty file %7.2f ms: difference %+.2f ms\n", a, b, a - b }'

head -c 200000000 /dev/urandom >huge
printf '%s\n' "$work/huge" >line-huge
/usr/bin/time -f '%M' -o rss "$exe" <line-huge >/dev/null
awk '{ printf "200 MB pass: peak RSS %.1f MB = %.3f x the file (goal <= 32 MB)\n", $1/1024, $1*1024/200000000 }' rss

if [ "${BIG:-0}" = 1 ]; then
  # A sparse 3 GB file: zeros, except a known head and tail.
  truncate -s 3000000000 sparse
  printf 'HEAD' | dd of=sparse conv=notrunc status=none
  printf 'TAIL' | dd of=sparse bs=1 seek=2999999996 conv=notrunc status=none
  size=$(stat -c %s sparse)
  echo "3 GB file: $size bytes; expected snippet length $((23 + 4 * ((size + 2) / 3)))"
  # A stand-in helper that keeps only the text's head, tail and length.
  mkdir bigbin
  printf '#!/bin/bash\ntee -p >(head -c 26 >"%s/head") >(wc -c >"%s/length") | tail -c 9 >"%s/tail"\n' \
    "$work" "$work" "$work" >bigbin/xclip
  chmod +x bigbin/xclip
  start=$(date +%s.%N)
  printf '%s\n' "$work/sparse" | PATH="$work/bigbin:$PATH" /usr/bin/time -f '%M' -o rss-big \
    "$exe" | tail -2 | head -1
  end=$(date +%s.%N)
  sleep 1  # the helper's process substitutions finish writing
  expected_head=$(printf '![](data:image;base64,'; printf 'HEAD' | base64 -w0 | head -c 4)
  echo "snippet: $(cat length) bytes; head $(cat head) (expected $expected_head);" \
    "tail $(cat tail) (expected $(printf '\0\0TAIL' | base64 -w0 | tail -c 8)))"
  awk -v s="$start" -v e="$end" -v m="$(cat rss-big)" 'BEGIN {
    printf "3 GB pass: %.1f s, peak RSS %.1f MB\n", e - s, m / 1024 }'
fi

# The Windows build under Wine: peak resident memory of the whole Wine process for the same
# 200 MB pass (the clipboard's UTF-16 block, made in place), with WIN_EXE=path/to/mdimage.exe.
if [ -n "$win_exe" ] && command -v wine >/dev/null && command -v Xvfb >/dev/null; then
  # The server picks a free display itself, so runs side by side never share one.
  Xvfb -displayfd 3 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  [ -s "$work/display" ] || { echo "could not start Xvfb" >&2; exit 1; }
  DISPLAY=":$(head -n 1 "$work/display")"
  export DISPLAY WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wineboot --init >/dev/null 2>&1
  printf 'Z:%s\n' "${work//\//\\}\\empty" | /usr/bin/time -f '%M' -o rss-empty wine "$win_exe" >/dev/null
  printf 'Z:%s\n' "${work//\//\\}\\huge" | /usr/bin/time -f '%M' -o rss-win wine "$win_exe" >/dev/null
  awk -v e="$(cat rss-empty)" -v h="$(cat rss-win)" 'BEGIN {
    printf "200 MB, Windows: peak RSS %.0f MB (%.0f MB on an empty file) = %.2f x the file (goal <= 2.8)\n",
      h / 1024, e / 1024, (h - e) * 1024 / 200000000 }'
  if [ -n "${WIN_BASE:-}" ]; then
    # WIN_BASE=path/to/older/mdimage.exe: the 100 MB pass against that build, interleaved.
    printf 'Z:%s\r\n' "${work//\//\\}\\big" >line-wbig
    mapfile -t wine_times < <(python3 "$here/interleave.py" "${WIN_RUNS:-10}" \
      "line-wbig|wine|$win_exe" "line-wbig|wine|$(realpath "$WIN_BASE")")
    awk -v a="${wine_times[0]}" -v b="${wine_times[1]}" 'BEGIN {
      printf "100 MB, Windows: %.0f ms median, WIN_BASE %.0f ms: ratio %.2f (goal <= 1.0)\n", a, b, a / b }'
  fi
  wineserver -k || true
  kill "$xpid" 2>/dev/null || true
fi
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
