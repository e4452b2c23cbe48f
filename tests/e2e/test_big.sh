# A 3 GB file (sparse: zeros but for a known head and tail) through the stream to a stand-in
# helper that keeps only the text's head, tail and length: all three right, and the tool's own
# memory a few MB whatever the file's size.
source "$(dirname "$0")/lib.sh"
command -v /usr/bin/time >/dev/null || { echo "/usr/bin/time not installed: skipped"; exit 77; }
size=3000000000
truncate -s "$size" "$work/sparse"
printf 'HEAD' | dd of="$work/sparse" conv=notrunc status=none
printf 'TAIL' | dd of="$work/sparse" bs=1 seek=$((size - 4)) conv=notrunc status=none
mkdir "$work/bin"
cat >"$work/bin/xclip" <<HELPER
#!/usr/bin/env python3
import sys
text = sys.stdin.buffer
head = text.read(30)
length, tail = len(head), head[-12:]
while piece := text.read(1 << 20):
    length, tail = length + len(piece), (tail + piece)[-12:]
for name, value in (("head", head), ("tail", tail), ("length", str(length).encode())):
    with open("$work/" + name, "wb") as f:
        f.write(value)
HELPER
chmod +x "$work/bin/xclip"
printf '%s\n' "$work/sparse" | PATH="$work/bin:$PATH" DISPLAY=:4242 \
  /usr/bin/time -f '%M' -o "$work/rss" "$exe" >"$work/out"
expect_transcript "3 GB: notice" "$work/out" "$copied"
want_head="![](data:image;base64,$(printf 'HEAD\0\0' | base64 -w0)"
[ "$(cat "$work/head")" = "$want_head" ] && pass "3 GB: head" || fail "3 GB: head $(cat "$work/head")"
want_tail="$(printf '\0\0\0\0\0TAIL' | base64 -w0 | tail -c 11))"
[ "$(cat "$work/tail")" = "$want_tail" ] && pass "3 GB: tail" || fail "3 GB: tail $(cat "$work/tail")"
want_length=$((23 + (size + 2) / 3 * 4))
[ "$(cat "$work/length")" = "$want_length" ] && pass "3 GB: length $want_length" ||
  fail "3 GB: length $(cat "$work/length"), not $want_length"
# The whole text would be 4 GB; the tool holds a piece of it at a time.
rss=$(cat "$work/rss")
((rss < 65536)) && pass "3 GB: peak memory $((rss / 1024)) MB" || fail "3 GB: peak memory $((rss / 1024)) MB"
finish
