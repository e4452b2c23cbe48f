# The tool's clipboard text for a PNG, pasted into a Markdown note, rendered by Python-Markdown
# (a renderer that keeps the data URL) and loaded in headless Chromium: the picture shows at its
# true size. A copy of the text with its data cut short must not show, or the check proves nothing.
source "$(dirname "$0")/lib.sh"
renderers=$(cd "$(dirname "$0")/../../scripts/renderers" && pwd)
for cmd in xclip chromium markdown_py; do
  command -v "$cmd" >/dev/null || { echo "$cmd not installed: skipped"; exit 77; }
done
start_x_clipboard
cd "$work"

# A 29 x 17 PNG with a pattern in it, made here.
python3 - picture.png <<'PY'
import struct, sys, zlib
w, h = 29, 17
rows = b"".join(b"\0" + b"".join(bytes([x * 8, y * 15, (x ^ y) * 8]) for x in range(w))
                for y in range(h))
chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                              + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY
printf 'picture.png\n' | "$exe" >out
expect_transcript "png copied" out "$copied"
clip_holds snippet_of picture.png || fail "clipboard"
clip >pasted
printf 'A note with a picture:\n\n%s\n\nand text after it.\n' "$(cat pasted)" >note.md
url=$(sed 's/^!\[\](\(.*\))$/\1/' pasted)
printf 'A note with a picture:\n\n![](%s)\n' "${url:0:${#url}/2}" >cut.md
markdown_py note.md >note.html
markdown_py cut.md >cut.html

verdicts=$(python3 - "$renderers" "$url" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import probe
fragments = {name: open(name + ".html", encoding="utf-8").read() for name in ("note", "cut")}
seen = probe.load(fragments)
print(probe.verdict(seen["note"], sys.argv[2], 29, 17))
print(seen["cut"].get("width"))
PY
)
[ "$(sed -n 1p <<<"$verdicts")" = shown ] && pass "rendered note shows the picture at 29 x 17" ||
  fail "rendered note: $(sed -n 1p <<<"$verdicts")"
[ "$(sed -n 2p <<<"$verdicts")" = 0 ] && pass "a cut-short copy does not show" ||
  fail "cut-short copy: width $(sed -n 2p <<<"$verdicts")"
finish
