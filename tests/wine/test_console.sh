# mdimage.exe at a real console: Wine gives it one inside tmux. Chinese text shows on screen,
# a Chinese path typed at the prompt is converted, and Ctrl+Z then Enter ends one read only.
source "$(dirname "$0")/lib.sh"
mkdir -p "$work/图片"
head -c 2000 /dev/urandom >"$work/图片/猫.png"
start_console "wine '$exe'"

wait_for "$prompt" 1 && pass "prompt shown" || fail "no prompt: $(screen)"
head -4 <<<"$(screen)" >"$work/top"
cmp -s "$work/top" <(printf '%s\n' "$banner") && pass "banner shown as Chinese text" ||
  fail "banner: $(cat "$work/top")"

type_line "$(win "$work/图片/猫.png")"
wait_for "$copied" 1 && pass "chinese path converted" || fail "no notice: $(screen)"
cmp -s <(clip) <(snippet_of "$work/图片/猫.png") && pass "clipboard holds the snippet" ||
  fail "clipboard"

tmux send-keys -t "$session" C-z
tmux send-keys -t "$session" Enter
wait_for "$failed" 1 && pass "Ctrl+Z gives the failure notice" || fail "after Ctrl+Z: $(screen)"
wait_for "$prompt" 3 && pass "and the next prompt" || fail "no prompt after Ctrl+Z: $(screen)"

type_line '"'"$(win "$work/图片/猫.png")"'"'
wait_for "$copied" 2 && pass "input still read after Ctrl+Z" || fail "after Ctrl+Z: $(screen)"
finish
