# A big file (sparse: zeros but for a known head and tail) through the stream to a stand-in
# helper that keeps only the text's head, tail and length: all three right, and the tool's own
# memory a few MB whatever the file's size. 3 GB by default, past 2^31 bytes; the size in bytes
# may be given after the tool (under the sanitizers, a few pieces of 768 KiB: the seams alone).
source "$(dirname "$0")/lib.sh"
command -v /usr/bin/time >/dev/null || { echo "/usr/bin/time not installed: skipped"; exit 77; }
size=${2:-3000000000}
name="$((size / 1000000)) MB"
((size < 1000000000)) || name="$((size / 1000000000)) GB"
truncate -s "$size" "$work/sparse"
printf 'HEAD' | dd of="$work/sparse" conv=notrunc status=none
printf 'TAIL' | dd of="$work/sparse" bs=1 seek=$((size - 4)) conv=notrunc status=none
mkdir "$work/bin"
cat >"$work/bin/xclip" <<HELPER
#!/usr/bin/env python3
import fcntl, sys
# A wider pipe: fewer turns between the tool and this reader for gigabytes of text.
try:
    fcntl.fcntl(0, 1031, 1 << 20)  # F_SETPIPE_SZ
except OSError:
    pass
text = sys.stdin.buffer.raw
head, tail, length = b"", b"", 0
piece = bytearray(1 << 20)
while got := text.readinto(piece):
    head += piece[:max(0, min(got, 30 - len(head)))]
    length, tail = length + got, (tail + piece[max(0, got - 12):got])[-12:]
for name, value in (("head", head), ("tail", tail), ("length", str(length).encode())):
    with open("$work/" + name, "wb") as f:
        f.write(value)
HELPER
chmod +x "$work/bin/xclip"
printf '%s\n' "$work/sparse" | PATH="$work/bin:$PATH" DISPLAY=:4242 WAYLAND_DISPLAY='' \
  /usr/bin/time -f '%M' -o "$work/rss" "$exe" >"$work/out"
expect_transcript "$name: notice" "$work/out" "$copied"
want_head="![](data:image;base64,$(printf 'HEAD\0\0' | base64 -w0)"
[ "$(cat "$work/head")" = "$want_head" ] && pass "$name: head" || fail "$name: head $(cat "$work/head")"
want_tail="$(printf '\0\0\0\0\0TAIL' | tail -c $(((size - 1) % 3 + 7)) | base64 -w0 | tail -c 11))"
[ "$(cat "$work/tail")" = "$want_tail" ] && pass "$name: tail" || fail "$name: tail $(cat "$work/tail")"
want_length=$((23 + 4 * ((size + 2) / 3)))
[ "$(cat "$work/length")" = "$want_length" ] && pass "$name: length $want_length" ||
  fail "$name: length $(cat "$work/length"), not $want_length"
# The whole text would be 4/3 of the file; the tool holds a piece of it at a time (judged
# where the text is far past the bound).
rss=$(cat "$work/rss")
if ((size > 1 << 30)); then
  ((rss < 65536)) && pass "$name: peak memory $((rss / 1024)) MB" ||
    fail "$name: peak memory $((rss / 1024)) MB"
fi
finish
