# mdimage.exe at a real console (Wine in tmux) on a file big enough to take seconds: a
# percentage shows below the typed line while the block is filled, and once it is over the
# screen holds only the notice and the prompt below the path.
source "$(dirname "$0")/lib.sh"
head -c 200000000 /dev/urandom >"$work/big.png"
start_console "wine '$exe'"
wait_for "$prompt" 1 || fail "no prompt: $(screen)"
path=$(win "$work/big.png")
type_line "$path"
if wait_for '%' 1; then
  below=$(screen | grep -A1 -xF -- "$path" | tail -n 1)
  [[ $below =~ ^[0-9]+%\ [0-9]+/200\ MB$ ]] && pass "progress below the path: $below" ||
    fail "progress below the path: '$below'"
else
  fail "no progress shown: $(screen)"
fi
# A 200 MB pass takes seconds on a quiet machine, a minute or more on a busy one.
wait_for "$copied" 1 600 || fail "no notice: $(screen)"
wait_for "$prompt" 2 || fail "no second prompt: $(screen)"
want=$(printf '%s\n' "$banner" "$prompt" "$path" "$copied" "$prompt")
[ "$(screen | sed -e 's/ *$//' -e '/^$/d')" = "$want" ] && pass "screen once done" ||
  fail "screen once done: $(screen)"
cmp -s <(clip) <(snippet_of "$work/big.png") && pass "clipboard holds the snippet" ||
  fail "clipboard"
finish
