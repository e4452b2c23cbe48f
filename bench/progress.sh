#!/usr/bin/env bash
# Does the progress line cost anything? Times one pass of a 3 GB sparse file (over a second, so
# the line shows) into a stand-in helper that discards its input, with standard output at a
# real terminal (tmux: the line is drawn) against /dev/null (it is not), alternating the two.
# Usage: bench/progress.sh [path/to/mdimage]   (default build/release/mdimage); RUNS (default 7)
set -euo pipefail
exe=$(realpath "${1:-build/release/mdimage}")
runs=${RUNS:-7}
work=$(mktemp -d)
export TMUX_TMPDIR=$work
trap 'tmux kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/bin"
printf '#!/bin/sh\nexec cat >/dev/null\n' >"$work/bin/xclip"
chmod +x "$work/bin/xclip"
truncate -s 3000000000 "$work/f"
echo "$work/f" >"$work/line"
mkfifo "$work/done"
cat >"$work/run.sh" <<RUN
export PATH="$work/bin:\$PATH" DISPLAY=:4242 WAYLAND_DISPLAY=
t() { local s=\$(date +%s%N); "$exe" <"$work/line" >"\$1"; echo \$(( (\$(date +%s%N) - s) / 1000000 )); }
t /dev/null >/dev/null  # the first run only warms the caches
for i in \$(seq $runs); do echo "\$(t /dev/tty) \$(t /dev/null)" >>"$work/times"; done
echo >"$work/done"
RUN
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
tmux new-session -d -s bench -x 120 -y 30 "bash '$work/run.sh'"
read -r _ <"$work/done"
sort -n -k1 "$work/times" | awk '{ t[NR] = $1 } END { printf "terminal (line drawn): %d ms median\n", t[int((NR + 1) / 2)] }'
sort -n -k2 "$work/times" | awk '{ t[NR] = $2 } END { printf "/dev/null (no line):   %d ms median\n", t[int((NR + 1) / 2)] }'
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
