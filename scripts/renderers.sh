#!/usr/bin/env bash
# Measures where the tool's snippet shows: makes one small picture of each format, has the
# built mdimage put each on a real X clipboard (Xvfb), reads the clipboard back, puts that text
# through each Markdown renderer configuration, loads the HTML in headless Chromium and prints a
# Markdown table of what became of each picture.
# Usage: scripts/renderers.sh   (builds build/release/mdimage if it is missing)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
source scripts/deps.sh
install_missing cmake g++ make xvfb xclip chromium cmark cmark-gfm python3-markdown pandoc \
  imagemagick libheif1
command -v npm >/dev/null || install_missing nodejs npm

# Every format, each a distinct size so a picture shown can only be the right one.
formats=(png:30x20 jpeg:31x21 gif:32x22 webp:33x23 bmp:34x24 ico:35x25 svg:36x26 avif:38x28
  tiff:39x29)
known=$(convert -list format)
for f in "${formats[@]%%:*}"; do
  [ "$f" = svg ] && continue  # written as text below
  grep -qiE "^ *$f\*? +[a-z0-9]+ +rw" <<<"$known" ||
    { echo "ImageMagick here cannot write $f" >&2; exit 1; }
done

exe=$top/build/release/mdimage
if [ ! -x "$exe" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target mdimage -j 2 >/dev/null
fi

# The npm renderers at the versions in scripts/renderers/package-lock.json, under build/.
modules=$top/build/renderers
mkdir -p "$modules"
cp scripts/renderers/package.json scripts/renderers/package-lock.json "$modules/"
(cd "$modules" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)

work=$(mktemp -d)
xpid='' xnum=''
cleanup() {
  # A SIGTERM alone may leave an X server asleep: xstop.py wakes it too.
  [ -z "$xpid" ] || python3 "$top/tests/e2e/xstop.py" "$xpid" ${xnum:+"$xnum"}
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -nolisten tcp -screen 0 320x240x24 3>"$work/display" >/dev/null 2>&1 &
xpid=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
xnum=$(head -n 1 "$work/display")
DISPLAY=":$xnum"
export DISPLAY
unset WAYLAND_DISPLAY

for entry in "${formats[@]}"; do
  f=${entry%%:*} size=${entry#*:}
  file=$work/picture.$f
  if [ "$f" = svg ]; then
    printf '<svg xmlns="http://www.w3.org/2000/svg" width="%s" height="%s"><rect width="100%%" height="100%%" fill="teal"/></svg>\n' \
      "${size%x*}" "${size#*x}" >"$file"
  else
    convert -size "$size" gradient:orange-navy "$f:$file"
  fi
  # The tool's own output for the file: its notice, and what it left on the clipboard.
  notices=$(printf '%s\n' "$file" | "$exe")
  grep -q '已复制到剪贴板' <<<"$notices" ||
    { echo "mdimage did not copy $file" >&2; exit 1; }
  xclip -o -selection clipboard >"$work/$f.md"
  echo "$f $(basename "$file") ${size%x*} ${size#*x}" >>"$work/formats.txt"
done

python3 scripts/renderers/measure.py "$work" "$modules"
