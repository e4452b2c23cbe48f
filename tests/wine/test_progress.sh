# mdimage.exe at a real console (Wine in tmux) on a file that the test serves piece by piece
# (a FUSE file: the pass lasts as long as the test holds its reads, on a machine of any speed):
# a percentage shows below the typed line once the pass has run a second, follows the
# console's width when it is narrowed to 11 columns and widened again, and shows 100 % before
# the notice; a second path, a word and a line begun, typed mid-pass, never mix with it; once
# it is over, each typed line shows after the prompt that answers it, and no row of the line is
# left. Ctrl+C mid-pass, in a later pass, leaves no row of it either.
source "$(dirname "$0")/lib.sh"
piece=$((3 << 18))  # what the tool reads at a time
size=$((20 * piece))
slow_file big.png "$size" $((2 * piece))
path=$(win "$work/slow/big.png")
# The text the line shows with this many pieces read, at full width.
at() { printf '%d%% %s/15.7 MB' $(($1 * 5)) "$2"; }

start_console "wine '$exe'; echo ended"
# Every byte the console writes, in order, to see what came before what.
tmux pipe-pane -t "$session" "tee '$work/pane.log' >'$work/pane'"
wait_for "$prompt" 1 || fail "no prompt: $(screen)"
# Wine's console does not follow tmux's size: its own width is set, as a drag of the window's
# edge sets it on Windows, by a helper started (and answering) before the pass.
# Its own pipes, so that a helper that ends is seen at once, its words kept for the failure.
# (bash drops the coproc's names once it has ended: kept here.)
coproc sizer { unpiped wine "$helpers/consize.exe" mdimage.exe 2>"$work/sizer.err"; }
sizer_in=${sizer[1]} sizer_out=${sizer[0]} sizer_pid=$sizer_PID
resize() {
  echo "$1" >&"$sizer_in" && IFS= read -r -t 300 -u "$sizer_out" line &&
    [ "${line%$'\r'}" = ok ] || { fail "console width $1: $(cat "$work/sizer.err")"; finish; }
}
resize 250
head -c 2000 /dev/urandom >"$work/second.png"
second=$(win "$work/second.png")

type_line "$path"
held_at $((2 * piece)) "the tool did not read the file"
# The line is drawn as a piece is read, once the pass has run a second: the held read came
# after the pass began, so a second after it, that time is past.
let_to $((3 * piece)) 1
held_at $((3 * piece)) "the tool did not read on"
if wait_for_row "^$(at 3 2.3)\$" 1; then
  below=$(screen | grep -A1 -xF -- "$path" | tail -n 1)
  [ "$below" = "$(at 3 2.3)" ] && pass "progress below the path: $below" ||
    fail "progress below the path: '$below'"
else
  fail "no progress shown: $(screen)"
fi
# Typed mid-pass, then the console narrowed to 11 columns and widened back; each time a piece
# is let through once the tool may redraw (at most every 100 ms, the last time before the held
# read came). (Narrowed to 1 column, Wine's console keeps its rows split once widened: the
# terminal test narrows to 1 column.)
type_line "$second"
type_line hello
tmux send-keys -t "$session" -l tail
resize 11
let_to $((4 * piece)) 0.1
held_at $((4 * piece)) "the tool did not read on once narrowed"
wait_for_row '^20%$' 1 || fail "no short form once narrowed: $(screen)"
[ "$(screen | grep -vxF -- "$path" | grep -c -e second -e hello -e tail)" = 0 ] &&
  pass "typed text kept off the line" || fail "typed text on the screen mid-pass: $(screen)"
echo "screen mid-pass at 11 columns, typed lines kept:"
rows
resize 250
let_to $((5 * piece)) 0.1
held_at $((5 * piece)) "the tool did not read on once widened"
wait_for_row "^$(at 5 3.9)\$" 1 || fail "no long form once widened: $(screen)"
let_to "$size"
wait_for "$prompt" 4 || fail "no fourth prompt: $(screen)"
# 100 % is drawn before the clipboard takes the block, and is gone before the notice: in the
# bytes the console wrote, it comes after the path and before the first notice.
log=$(tr -d '\0' <"$work/pane.log")
log=${log#*big.png}
before=${log%%"$copied"*}
[ "$before" != "$log" ] && [[ $before == *"100% 15.7/15.7 MB"* ]] &&
  pass "100 % before the notice" ||
  fail "no 100 % before the notice: $(sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\r//g' <<<"$before" | grep . | tail -n 5)"
want=$(printf '%s\n' "$banner" "$prompt" "$path" "$copied" "$prompt" "$second" "$copied" \
  "$prompt" hello "$failed" "$prompt" tail)
echo "screen once done:"
rows
[ "$(rows)" = "$want" ] && pass "screen once done: every typed line after its prompt, no row of the line" ||
  fail "screen once done: $(screen)"
type_line x
wait_for "$prompt" 5 || fail "no fifth prompt: $(screen)"
[ "$(rows | tail -n 3)" = "$(printf '%s\n' tailx "$failed" "$prompt")" ] &&
  pass "a line begun mid-pass ends as typed" || fail "line begun mid-pass: $(screen)"
exec {sizer_in}>&-
wait "$sizer_pid"
cmp -s <(clip) <(snippet_of "$work/second.png") && pass "clipboard holds the second snippet" ||
  fail "clipboard"

# Ended by Ctrl+C mid-pass, in a read the file holds: the line goes first, so no part of it is
# left. (The same console: no row of a line is on it now.)
let_to $((2 * piece))
type_line "$path"
held_at $((2 * piece)) "the tool did not read the file"
let_to $((3 * piece)) 1
held_at $((3 * piece)) "the tool did not read on"
wait_for_row "^$(at 3 2.3)\$" 1 || fail "no progress shown: $(screen)"
tmux send-keys -t "$session" C-c
wait_for ended 1 || fail "the tool did not end: $(screen)"
# (The typed path is left out: a scratch folder's random name may hold "MB".)
[ "$(screen | grep -vxF -- "$path" | grep -cE '%|MB')" = 0 ] &&
  pass "Ctrl+C mid-pass leaves no row of the line" ||
  fail "Ctrl+C mid-pass left the line: $(screen)"
finish
