# mdimage.exe at a real console (Wine in tmux) on a file big enough to take seconds: a
# percentage shows below the typed line while the block is filled, follows the console's width
# when it is narrowed to 11 columns and widened again, shows 100 % while the clipboard
# takes the block; a second path, a word and a line begun, typed mid-pass, never mix with it;
# once it is over, each typed line shows after the prompt that answers it, and no row of the
# line is left.
source "$(dirname "$0")/lib.sh"
# Sparse, so it costs no disk: 600 MB keeps the pass going for many seconds on a quiet machine
# (at 200 MB the whole pass could end before Wine's console had taken the narrowing), and its
# text, 1.6 GB in UTF-16, stays under the 2 GiB that Wine takes in one request.
truncate -s 600000000 "$work/big.png"
start_console "wine '$exe'"
wait_for "$prompt" 1 || fail "no prompt: $(screen)"
# Wine's console does not follow tmux's size: its own width is set, as a drag of the window's
# edge sets it on Windows, by a helper started (and answering) before the pass, so that a busy
# machine's slow start of a Wine process does not outlast the pass.
open_pipe "$work/sizer.in" sizer_in
open_pipe "$work/sizer.out" sizer_out
unpiped wine "$helpers/consize.exe" mdimage.exe <"$work/sizer.in" >"$work/sizer.out" 2>/dev/null &
sizer=$!
resize() { echo "$1" >&"$sizer_in" && IFS= read -r -t 300 -u "$sizer_out" line && [ "${line%$'\r'}" = ok ]; }
resize 250 || fail "console width helper did not start"
path=$(win "$work/big.png")
head -c 2000 /dev/urandom >"$work/second.png"
second=$(win "$work/second.png")
type_line "$path"
full='^[0-9]+% [0-9]+/600 MB$'
if wait_for_row "$full" 1; then
  below=$(screen | grep -A1 -xF -- "$path" | tail -n 1)
  [[ $below =~ $full ]] && pass "progress below the path: $below" ||
    fail "progress below the path: '$below'"
else
  fail "no progress shown: $(screen)"
fi
# Typed mid-pass, then the console narrowed to 11 columns and widened back. (Narrowed to 1
# column, Wine's console takes longer than the pass to lay out its rows, and keeps them split
# once widened: the terminal test narrows to 1 column.)
type_line "$second"
type_line hello
tmux send-keys -t "$session" -l tail
resize 11 || fail "console not narrowed to 11"
wait_for_row '^[0-9]+%$' 1 || fail "no short form once narrowed: $(screen)"
[ "$(screen | grep -c -e second -e hello -e tail)" = 0 ] &&
  pass "typed text kept off the line" || fail "typed text on the screen mid-pass: $(screen)"
echo "screen mid-pass at 11 columns, typed lines kept:"
rows
resize 250 || fail "console not widened"
wait_for_row "$full|^100% 600/600 MB\$" 1 || fail "no long form once widened: $(screen)"
# The hand-over of the block to the clipboard is most of a big pass under Wine: 100 % shows
# through it, before the notice.
wait_for_row "^100% 600/600 MB\$|^$copied\$" 1 600 || fail "neither 100 % nor a notice: $(screen)"
[ "$(screen | grep -cxE "100% 600/600 MB")" = 1 ] && [ "$(screen | grep -cxF "$copied")" = 0 ] &&
  pass "100 % before the notice" || fail "no 100 % before the notice: $(screen)"
# A 600 MB pass takes seconds on a quiet machine, a minute or more on a busy one.
wait_for "$prompt" 4 600 || fail "no fourth prompt: $(screen)"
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
close_pipe sizer_in
wait "$sizer"
cmp -s <(clip) <(snippet_of "$work/second.png") && pass "clipboard holds the second snippet" ||
  fail "clipboard"

# Ended by Ctrl+C mid-pass: the line goes first, so no part of it is left.
start_console "wine '$exe'; echo ended"
wait_for "$prompt" 1 || fail "no prompt: $(screen)"
type_line "$path"
wait_for_row "$full" 1 || fail "no progress shown: $(screen)"
tmux send-keys -t "$session" C-c
wait_for ended 1 || fail "the tool did not end: $(screen)"
[ "$(screen | grep -cE '%|MB')" = 0 ] && pass "Ctrl+C mid-pass leaves no row of the line" ||
  fail "Ctrl+C mid-pass left the line: $(screen)"
finish
