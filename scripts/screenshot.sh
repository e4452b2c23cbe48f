#!/usr/bin/env bash
# Regenerates the README's pictures from the real programs.
# docs/console.png: mdimage.exe under Wine, at a console in xterm (a CJK monospace font: Chinese
# double width, Latin single width, as a Windows console shows them), after a picture in the
# Wine prefix's C: drive was dropped on it; a Windows-style title bar is drawn around it, since
# Xvfb runs no window manager. docs/preview.png: what it put on the clipboard, pasted into a
# Markdown note, rendered by Python-Markdown and shown in headless Chromium.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
source scripts/deps.sh
install_missing xvfb xterm tmux wine wine64 fonts-noto-cjk fonts-dejavu-core imagemagick \
  librsvg2-bin icoutils xdotool xclip chromium python3-markdown cmake make \
  g++-mingw-w64-x86-64-posix
cmake --preset windows >/dev/null
cmake --build --preset windows --target mdimage -j 2 >/dev/null

work=$(mktemp -d)
xpid='' xnum=''
cleanup() {
  tmux -L mdimage-shot kill-server 2>/dev/null || true
  WINEPREFIX=$work/wine wineserver -k 2>/dev/null || true
  # A SIGTERM alone may leave an X server asleep: xstop.py wakes it too.
  [ -z "$xpid" ] || python3 "$top/tests/e2e/xstop.py" "$xpid" ${xnum:+"$xnum"}
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1200x500x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xpid=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
xnum=$(head -n 1 "$work/display")
DISPLAY=":$xnum"
export DISPLAY WINEPREFIX=$work/wine WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8 TMUX_TMPDIR=$work
wineboot --init >/dev/null 2>&1

# A user's folders on drive C:, the tool on the desktop, a picture of a cat (drawn here).
user=$WINEPREFIX/drive_c/users/Lin
mkdir -p "$user/Desktop" "$user/Pictures"
cp build/windows/mdimage.exe "$user/Desktop/"
cat >"$work/cat.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="160" height="120" viewBox="0 0 160 120">
  <rect width="160" height="120" fill="#cfe8f7"/>
  <rect y="92" width="160" height="28" fill="#8bc48a"/>
  <path d="M50 40 L58 12 L74 32 H86 L102 12 L110 40 Q118 62 106 80 Q80 100 54 80 Q42 62 50 40 Z"
        fill="#f0a040"/>
  <circle cx="68" cy="52" r="6" fill="#222"/><circle cx="92" cy="52" r="6" fill="#222"/>
  <path d="M76 64 H84 L80 69 Z" fill="#c0504d"/>
  <path d="M58 66 H40 M58 70 H42 M102 66 H120 M102 70 H118" stroke="#222" stroke-width="2"/>
</svg>
SVG
rsvg-convert -o "$user/Pictures/猫.png" "$work/cat.svg"

# The console: xterm in Windows' console colours, Latin letters from a monospace font in single
# cells, Chinese from a CJK font in double cells, and the ambiguous-width dashes double, as a
# Chinese Windows console draws them; tmux inside it so the drop can be typed exactly.
printf 'set -g status off\n' >"$work/tmux.conf"
(cd "$user/Desktop" && xterm -fa 'DejaVu Sans Mono' -fd 'Noto Sans Mono CJK SC' -cjk_width \
  -fs 12 -geometry 80x9+0+0 -b 4 \
  -bg '#0c0c0c' -fg '#cccccc' -xrm 'XTerm*cursorUnderLine: true' -xrm 'XTerm*cursorBlink: false' \
  -e tmux -u -L mdimage-shot -f "$work/tmux.conf" new-session -s shot 'wine mdimage.exe' &)
for _ in $(seq 200); do
  grep -q '请将' <<<"$(tmux -L mdimage-shot capture-pane -p -t shot 2>/dev/null)" && break
  sleep 0.1
done
# What Explorer types when a picture is dropped on the console window: its path.
tmux -L mdimage-shot send-keys -t shot -l 'C:\Users\Lin\Pictures\猫.png'
tmux -L mdimage-shot send-keys -t shot Enter
for _ in $(seq 100); do
  grep -q '已复制到剪贴板' <<<"$(tmux -L mdimage-shot capture-pane -p -t shot)" && break
  sleep 0.1
done
sleep 0.5
wid=$(xdotool search --class xterm | head -1)
import -window "$wid" "$work/console.png"
xclip -o -selection clipboard >"$work/pasted.md"

# The frame Windows draws around a console window: a title bar with the program's icon and
# path, the minimise, maximise and close buttons, a thin border.
read -r width _ < <(identify -format '%w %h\n' "$work/console.png")
rsvg-convert -w 16 -h 16 -o "$work/icon.png" res/mdimage.svg
right=$((width - 1))
convert -size "${width}x30" xc:white \
  "$work/icon.png" -geometry +8+7 -composite \
  -font DejaVu-Sans -pointsize 12 -fill black -annotate +32+19 'C:\\Users\\Lin\\Desktop\\mdimage.exe' \
  -stroke black -strokewidth 1 -fill none \
  -draw "line $((right - 156)),15 $((right - 146)),15" \
  -draw "rectangle $((right - 110)),10 $((right - 100)),20" \
  -draw "line $((right - 64)),10 $((right - 54)),20" -draw "line $((right - 64)),20 $((right - 54)),10" \
  "$work/title.png"
convert "$work/title.png" "$work/console.png" -append -bordercolor '#6b6b6b' -border 1 \
  -strip docs/console.png

# The pasted text in a short note, rendered as a preview would.
printf '# Notes\n\nThe cat from the desktop, pasted with mdimage:\n\n%s\n\nNo file beside the note: the picture is in the text.\n' \
  "$(cat "$work/pasted.md")" >"$work/note.md"
{
  printf '<html><body style="font: 16px DejaVu Sans, sans-serif; margin: 24px; width: 420px">'
  markdown_py "$work/note.md"
  printf '</body></html>'
} >"$work/preview.html"
chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$work/chrome" --window-size=480,400 --screenshot="$work/preview.png" \
  "file://$work/preview.html" >/dev/null 2>&1
convert "$work/preview.png" -trim +repage -bordercolor white -border 16 -strip docs/preview.png
ls -l docs/console.png docs/preview.png
