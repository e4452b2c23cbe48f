# mdimage.exe started from a parent that left the console without line input and echo: the
# tool turns them on for its own reads, so a typed path shows and is answered, and when Ctrl+C
# ends it the parent finds its console mode as it left it.
source "$(dirname "$0")/lib.sh"
head -c 3000 /dev/urandom >"$work/picture.png"
start_console "wine '$helpers/rawparent.exe' '$(win "$exe")'"
# The parent's last line, whole: Wine's console may show a line's start before its end.
after='mode after: [0-9a-f]+, (as set|changed)$'

wait_for "mode set:" 1 && wait_for "$prompt" 1 && pass "prompt under a raw console" ||
  fail "no prompt: $(screen)"
type_line "$(win "$work/picture.png")"
wait_for "$copied" 1 && pass "typed path answered" || fail "no answer to a typed path: $(screen)"
grep -qF 'picture.png' <<<"$(screen)" && pass "typed path echoed" || fail "no echo: $(screen)"
cmp -s <(clip) <(snippet_of "$work/picture.png") && pass "clipboard holds the snippet" ||
  fail "clipboard"

tmux send-keys -t "$session" C-c
wait_for_row "$after" 1 && grep -qF "as set" <<<"$(screen | grep "mode after:")" &&
  pass "Ctrl+C: parent's mode put back" || fail "after Ctrl+C: $(screen)"

# A normal end: output that goes away after the prompt makes the tool return once it has read
# a line; the parent's mode is back then too.
start_console "wine '$helpers/rawparent.exe' --closed-output '$(win "$exe")'"
wait_for "output closed after the prompt" 1 || fail "no prompt read: $(screen)"
type_line "$(win "$work/picture.png")"
wait_for_row "$after" 1 && grep -qF "child exit 1;" <<<"$(screen | grep "mode after:")" &&
  pass "closed output ends the tool" || fail "after closed output: $(screen)"
grep -qF "as set" <<<"$(screen | grep "mode after:")" &&
  pass "normal end: parent's mode put back" || fail "after a normal end: $(screen)"
finish
