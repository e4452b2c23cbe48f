#!/usr/bin/env bash
# Regenerates the README's pictures from the real programs: docs/console.png, mdimage.exe in a
# Wine console window under Xvfb converting a Chinese-named image; docs/preview.png, the text it
# put on the clipboard rendered by Python-Markdown in headless Chromium.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
source scripts/deps.sh
install_missing xvfb wine wine64 fonts-wqy-microhei imagemagick xdotool locales chromium \
  python3-markdown g++-mingw-w64-x86-64-posix
# Wine shows Chinese in double-width console cells only in a Chinese locale.
locale -a | grep -qi '^zh_CN.utf8$' || localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)" >/dev/null

work=$(mktemp -d)
xpid=
cleanup() {
  wineserver -k 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
  rm -rf "$work" "${demo:-}"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1400x400x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xpid=$!
while [ ! -s "$work/display" ]; do sleep 0.1; done
export DISPLAY=":$(cat "$work/display")" WINEPREFIX=$work/wine WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=" LANG=zh_CN.UTF-8
wineboot --init >/dev/null 2>&1
console() { wine reg add 'HKCU\Console' /v "$1" /t REG_DWORD /d "$2" /f >/dev/null 2>&1; }
wine reg add 'HKCU\Console' /v FaceName /t REG_SZ /d "WenQuanYi Micro Hei Mono" /f >/dev/null 2>&1
console FontSize 0x00120000
console WindowSize 0x000a0078
console ScreenBufferSize 0x012c0078

# A small picture with a Chinese name: a gradient, made here.
demo=/tmp/mdimage-demo  # a short, steady path for the picture
rm -rf "$demo" && mkdir -p "$demo/图片"
python3 - "$demo/图片/猫.png" <<'PY'
import struct, sys, zlib
w, h = 96, 64
rows = b"".join(b"\0" + b"".join(bytes([x * 255 // w, y * 255 // h, 200 - x]) for x in range(w))
                for y in range(h))
chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                              + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
PY

cp build/windows/mdimage.exe "$work/"
(cd "$work" && wineconsole mdimage.exe >/dev/null 2>&1 &)
for _ in $(seq 100); do
  wid=$(xdotool search --name mdimage 2>/dev/null | tail -1) && [ -n "$wid" ] && break
  sleep 0.1
done
sleep 2
xdotool windowfocus "$wid"
# What Explorer types when a file is dropped on the window: the quoted path.
xdotool type --delay 20 "\"Z:${demo//\//\\}\\图片\\猫.png\""
xdotool key Return
sleep 2
import -window root "$work/screen.png"
convert "$work/screen.png" -crop 1215x175+0+0 +repage -colors 16 docs/console.png

# What a Markdown preview makes of the pasted text.
wine build/windows/tests/clipread.exe >"$work/pasted.md"
/usr/bin/python3 - "$work/pasted.md" "$work/preview.html" <<'PY'
import markdown, sys
text = open(sys.argv[1], encoding="utf-8").read()
body = markdown.markdown("Pasted into a Markdown note:\n\n" + text)
open(sys.argv[2], "w", encoding="utf-8").write(
    "<html><body style='font: 16px sans-serif; margin: 16px'>" + body.replace(
        "<img ", "<img style='width: 192px; image-rendering: pixelated' ") + "</body></html>")
PY
chromium --headless --no-sandbox --disable-gpu --disable-background-networking \
  --disable-component-update --no-first-run --user-data-dir="$work/chrome" \
  --window-size=420,200 --screenshot="$work/preview.png" "file://$work/preview.html" >/dev/null 2>&1
convert "$work/preview.png" -trim +repage -bordercolor white -border 12 docs/preview.png
ls -l docs/console.png docs/preview.png
