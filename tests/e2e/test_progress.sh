# How far a long pass has got, at a real terminal (tmux): a percentage shows below the typed
# line while the pass runs, and once it is over the screen holds only the notice and the prompt
# below the path. Through a pipe, a pass as long writes nothing of it: the output is byte-exact.
source "$(dirname "$0")/lib.sh"
command -v python3 >/dev/null || { echo "python3 not installed: skipped"; exit 77; }
mkdir "$work/bin"
# A stand-in helper that takes its input slowly, a piece every 50 ms, until the file "go"
# exists, then at full speed; with PAUSE set, it pauses that many seconds after its first MB
# instead.
cat >"$work/bin/xclip" <<HELPER
#!/usr/bin/env python3
import os, sys, time
src = sys.stdin.buffer
first = src.read(1 << 20)
pause = float(os.environ.get("PAUSE", "0"))
if pause:
    time.sleep(pause)
while src.read(65536):
    if not pause and not os.path.exists("$work/go"):
        time.sleep(0.05)
HELPER
chmod +x "$work/bin/xclip"
head -c 30000000 /dev/urandom >"$work/big.png"
run=(env PATH="$work/bin:$PATH" DISPLAY=:4242 WAYLAND_DISPLAY= "$exe")

start_console "${run[*]}"
wait_for "$prompt" 1 || fail "no prompt: $(screen)"
type_line "$work/big.png"
if wait_for '%' 1; then
  below=$(screen | grep -A1 -xF -- "$work/big.png" | tail -n 1)
  [[ $below =~ ^[0-9]+%\ [0-9.]+/30\.0\ MB$ ]] && pass "progress below the path: $below" ||
    fail "progress below the path: '$below'"
else
  fail "no progress shown: $(screen)"
fi
touch "$work/go"
wait_for "$copied" 1 || fail "no notice: $(screen)"
wait_for "$prompt" 2 || fail "no second prompt: $(screen)"
want=$(printf '%s\n' "$banner" "$prompt" "$work/big.png" "$copied" "$prompt")
[ "$(screen | sed -e 's/ *$//' -e '/^$/d')" = "$want" ] && pass "screen once done" ||
  fail "screen once done: $(screen)"

# Through a pipe: the pass lasts over a second (the helper's pause), and nothing but the lines.
printf '%s\n' "$work/big.png" | PAUSE=2 "${run[@]}" >"$work/out"
expect_transcript "piped slow pass: output byte-exact" "$work/out" "$copied"
finish
