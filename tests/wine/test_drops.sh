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

# Through a pipe, lines that must fail and leave the clipboard as it was (the three-file drop's).
cd "$work"
check_kept() {  # args: name, number of notices, the lines
  local name=$1 count=$2 notices=() i
  shift 2
  for ((i = 0; i < count; i++)); do notices+=("$failed"); done
  printf '%s\r\n' "$@" | wine "$exe" >"$work/out"
  expect_transcript "$name: notices" "$work/out" "${notices[@]}"
  cmp -s <(clip) <(snippet_of "$work/图 片/a b.png") && pass "$name: clipboard kept" ||
    fail "$name: clipboard changed"
}
# A folder named like a drop of two files that are there: the line names the folder.
mkdir 'pair one.png'
head -c 20 /dev/urandom >pair
head -c 20 /dev/urandom >one.png
check_kept "a folder whose name has a blank" 2 "pair one.png" "\"$(win "$work/pair one.png")\" "

# A drop of 60 quoted files over 4,096 bytes, each name with its quotes and blank taking $1
# bytes: cut inside a name (100) or between two (128), each piece fails.
long_drop() {
  local fill i line=
  fill=$(printf 'x%.0s' $(seq $(($1 - ${#work} - 13))))
  for i in $(seq 100 159); do
    [ -e "$fill$i.png" ] || head -c 30 /dev/urandom >"$fill$i.png"
    line+="\"$(win "$work/$fill$i.png")\" "
  done
  printf '%s' "$line"
}
drop100=$(long_drop 100)
drop128=$(long_drop 128)
((${#drop100} > 4096)) && [ "${drop128:4095:1}" = ' ' ] && [ "${drop100:4095:1}" != ' ' ] ||
  fail "long drops cut elsewhere"
check_kept "60 files cut inside a name" 2 "$drop100"
check_kept "60 files cut between names" 2 "$drop128"
# The last file's path at byte 4,096, where the line is cut, the second piece starting at its
# opening quote or just after it: either piece, less its quotes, names that file.
check_kept "the last path's quote at byte 4,096" 2 "${drop128:0:4096}\"$c\""
check_kept "the last path at byte 4,096" 2 "${drop128:0:4095}\"$c\""
finish
