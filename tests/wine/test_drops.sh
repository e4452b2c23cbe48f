# Several files dropped at once on the Windows console, typed at a real console (Wine in tmux)
# and read back through the Windows clipboard: every snippet in order with an empty line
# ("\r\n\r\n") between, or on any unreadable file, nothing at all.
source "$(dirname "$0")/lib.sh"
mkdir -p "$work/图 片"
head -c 3000 /dev/urandom >"$work/图 片/a b.png"
head -c 1001 /dev/urandom >"$work/c.png"
: >"$work/empty.png"
start_console "wine '$exe'"

a=$(win "$work/图 片/a b.png")
c=$(win "$work/c.png")
e=$(win "$work/empty.png")
wait_for "$prompt" 1 || fail "no prompt: $(screen)"

type_line "\"$a\" $c $e"
wait_for "$copied" 1 && pass "drop of three: one notice" || fail "drop of three: $(screen)"
expected() {
  snippet_of "$work/图 片/a b.png"
  printf '\r\n\r\n'
  snippet_of "$work/c.png"
  printf '\r\n\r\n'
  snippet_of "$work/empty.png"
}
cmp -s <(clip) <(expected) && pass "drop of three: clipboard" || fail "drop of three: clipboard"

type_line "\"$a\" "
wait_for "$copied" 2 && pass "quoted path and a blank: notice" || fail "quoted path: $(screen)"
cmp -s <(clip) <(snippet_of "$work/图 片/a b.png") && pass "quoted path and a blank: clipboard" ||
  fail "quoted path and a blank: clipboard"

type_line "$c \"$a\" $(win "$work/missing.png")"
wait_for "$failed" 1 && pass "one missing file: failure notice" || fail "missing: $(screen)"
wait_for "$prompt" 4 || fail "no prompt after the failure: $(screen)"
cmp -s <(clip) <(snippet_of "$work/图 片/a b.png") && pass "one missing file: clipboard kept" ||
  fail "one missing file: clipboard changed"
(($(screen | grep -cF -- "$copied") == 2)) && pass "no success notice for it" || fail "$(screen)"
finish
