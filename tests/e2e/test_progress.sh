# How far a long pass has got, at a real terminal (tmux): a percentage shows below the typed
# line while the pass runs and follows the window narrowed and widened again; 100 % shows while
# a helper slow to exit takes the text; a SIGTERM mid-pass leaves no row of it; and once a pass
# is over the screen holds only the notice and the prompt below the path. Through a pipe, a
# pass as long writes nothing of it: the output is byte-exact.
source "$(dirname "$0")/lib.sh"
command -v python3 >/dev/null || { echo "python3 not installed: skipped"; exit 77; }
mkdir "$work/bin"
open_pipe "$work/exit" release
# A stand-in helper. By default it takes its input slowly, a piece every 50 ms, until the file
# "go" exists, then at full speed; with PAUSE set, it pauses that many seconds after its first
# MB instead; with HOLD set, it takes its input at once, then exits only once the test writes a
# line to the pipe "exit".
cat >"$work/bin/xclip" <<HELPER
#!/usr/bin/env python3
import os, sys, time
src = sys.stdin.buffer
if os.environ.get("HOLD"):
    src.read()
    with open("$work/exit") as release:
        release.readline()
    sys.exit(0)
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
head -c 1000000 /dev/urandom >"$work/small.png"
run=(env PATH="$work/bin:$PATH" DISPLAY=:4242 WAYLAND_DISPLAY= "$exe")
full='^[0-9]+% [0-9.]+/30\.0 MB$'

# Mid-pass, a second path and a plain word are typed, each with Enter, then the end-of-input key
# (which ends one read) and a line begun;
# the window is narrowed to 1 and 11 columns and widened back. Each typed line shows after the
# prompt that answers it, once the pass before it is over, and no row of the line is left. The
# screen is full first, as a terminal in use is: tmux rewraps the empty rows below the cursor
# too, and with the line near the top, one column wide, it would put the line's first rows
# above the screen, where nothing written reaches them, and the cursor on a later one.
start_console "yes '' | head -n 49; ${run[*]}"
wait_for "$prompt" 1 || fail "no prompt: $(screen)"
head -c 2000 /dev/urandom >"$work/second.png"
type_line "$work/big.png"
if wait_for_row "$full" 1; then
  below=$(screen | grep -A1 -xF -- "$work/big.png" | tail -n 1)
  [[ $below =~ $full ]] && pass "progress below the path: $below" ||
    fail "progress below the path: '$below'"
else
  fail "no progress shown: $(screen)"
fi
type_line "$work/second.png"
type_line hello
tmux send-keys -t "$session" C-d
tmux send-keys -t "$session" -l "tail"
# The echo is off: the line stays as it was drawn, nothing glued to it.
wait_for_row "$full" 1 &&
  [ "$(screen | grep -vxF -- "$work/big.png" | grep -c -e second -e hello -e tail)" = 0 ] &&
  pass "typed text kept off the line" || fail "typed text on the screen mid-pass: $(screen)"
echo "screen mid-pass, typed lines kept:"
rows
# Narrowed mid-pass, the line is redrawn at the width in force: only the percentage fits in 11
# columns, nothing in 1. Widened again, the whole line is back.
tmux resize-window -t "$session" -x 1
wait_until_gone '%' || fail "the line left at 1 column: $(screen)"
tmux resize-window -t "$session" -x 11
wait_for_row '^[0-9]+%$' 1 || fail "no short form once narrowed: $(screen)"
tmux resize-window -t "$session" -x 250
wait_for_row "$full" 1 || fail "no long form once widened: $(screen)"
touch "$work/go"
wait_for "$prompt" 5 || fail "no fifth prompt: $(screen)"
want=$(printf '%s\n' "$banner" "$prompt" "$work/big.png" "$copied" "$prompt" "$work/second.png" \
  "$copied" "$prompt" hello "$failed" "$prompt" "$failed" "$prompt" tail)
# At 1 column the rows outgrow the window, and tmux keeps those that went up in its history.
all_rows() { tmux capture-pane -p -S - -t "$session" | sed -e 's/ *$//' -e '/^$/d'; }
echo "screen once done (with the rows tmux moved to its history):"
all_rows
[ "$(all_rows)" = "$want" ] && pass "screen once done: every typed line after its prompt, no row of the line" ||
  fail "screen once done: $(all_rows)"
# The line begun mid-pass is the user's to go on with, as in the terminal's own line mode: its
# last key erased with Backspace, then its end typed.
tmux send-keys -t "$session" BSpace
type_line "x"
wait_for "$prompt" 6 || fail "no sixth prompt: $(screen)"
[ "$(all_rows | tail -n 3)" = "$(printf '%s\n' taix "$failed" "$prompt")" ] &&
  pass "a line begun mid-pass is edited, then ends as typed" || fail "line begun mid-pass: $(screen)"
# Ctrl+U takes all of a line begun so, as it would take a line typed at the prompt.
rm -f "$work/go"
type_line "$work/big.png"
wait_for_row "$full" 1 || fail "no progress shown: $(screen)"
tmux send-keys -t "$session" -l "gone"
touch "$work/go"
wait_for "$prompt" 7 || fail "no seventh prompt: $(screen)"
wait_for_row "^gone\$" 1 || fail "the line begun is not shown: $(screen)"
tmux send-keys -t "$session" C-u
type_line "kept"
wait_for "$prompt" 8 || fail "no eighth prompt: $(screen)"
[ "$(all_rows | tail -n 3)" = "$(printf '%s\n' kept "$failed" "$prompt")" ] &&
  pass "Ctrl+U takes a line begun mid-pass" || fail "Ctrl+U on a line begun mid-pass: $(screen)"
rm -f "$work/go"

# A paste that ends without a line end, answered by a short pass: its last line shows once,
# after the prompt that answers it, not glued to the notice; and it can be edited there.
start_console "${run[*]}"
wait_for "$prompt" 1 || fail "no prompt: $(screen)"
tmux set-buffer -b paste "$(printf '%s\n%s' "$work/second.png" begun)"
tmux paste-buffer -d -b paste -t "$session"
wait_for "$prompt" 2 || fail "no second prompt: $(screen)"
wait_for_row "^begun\$" 1 || fail "the pasted line not shown after the prompt: $(screen)"
tmux send-keys -t "$session" BSpace
type_line "x"
wait_for "$prompt" 3 || fail "no third prompt: $(screen)"
want=$(printf '%s\n' "$banner" "$prompt" "$work/second.png" "$copied" "$prompt" begux "$failed" \
  "$prompt")
[ "$(rows)" = "$want" ] && pass "a paste with no line end: its last line once, after its prompt" ||
  fail "a paste with no line end: $(screen)"

# All of the text given at once, then a helper that takes long to exit: the pass shows 100 %
# once it has run a second, and the notice only comes with the helper's exit.
start_console "env HOLD=1 ${run[*]}"
wait_for "$prompt" 1 || fail "no prompt: $(screen)"
type_line "$work/small.png"
wait_for_row "^100% 1\.0/1\.0 MB\$|^($copied|$copy_failed)\$" 1 || fail "neither 100 % nor a notice: $(screen)"
[ "$(screen | grep -cxE "100% 1\.0/1\.0 MB")" = 1 ] && [ "$(screen | grep -cxF "$copied")" = 0 ] &&
  pass "100 % while the helper exits" || fail "no 100 % before the notice: $(screen)"
echo >&"$release"
wait_for "$prompt" 2 || fail "no second prompt: $(screen)"
want=$(printf '%s\n' "$banner" "$prompt" "$work/small.png" "$copied" "$prompt")
[ "$(rows)" = "$want" ] && pass "screen once the slow helper exited" ||
  fail "screen once the slow helper exited: $(screen)"

# Ended by SIGTERM mid-pass: the line goes first, so nothing is left of it, not even glued to
# what the shell writes next.
rm -f "$work/go"
start_console "bash -c 'echo \$\$ >\"$work/pid\"; exec ${run[*]}'; echo ended"
wait_for "$prompt" 1 || fail "no prompt: $(screen)"
type_line "$work/big.png"
wait_for_row "$full" 1 || fail "no progress shown: $(screen)"
kill -TERM "$(cat "$work/pid")"
wait_for ended 1 || fail "the tool did not end: $(screen)"
# (The typed path is left out: a scratch folder's random name may hold "MB".)
[ "$(screen | grep -vxF -- "$work/big.png" | grep -cE '%|MB')" = 0 ] &&
  pass "SIGTERM mid-pass leaves no row of the line" ||
  fail "SIGTERM mid-pass left the line: $(screen)"
# The terminal's echo, off for the pass, is back: keys typed now show.
tmux send-keys -t "$session" -l echoed
wait_for echoed 1 && pass "SIGTERM mid-pass leaves the echo on" || fail "echo left off: $(screen)"

# Through a pipe: the pass lasts over a second (the helper's pause), and nothing but the lines.
printf '%s\n' "$work/big.png" | PAUSE=2 "${run[@]}" >"$work/out"
expect_transcript "piped slow pass: output byte-exact" "$work/out" "$copied"
finish
