# Several files dropped at once on a Linux terminal, read back from the real X clipboard: every
# snippet in order with an empty line between, or on any unreadable file, nothing at all.
source "$(dirname "$0")/lib.sh"
start_x_clipboard
cd "$work"
out=$work/out
mkdir -p '图 片'
head -c 300000 /dev/urandom >'图 片/a b.png'
head -c 1001 /dev/urandom >"it's.png"
: >empty.png
# Both halves of a name with a blank exist too: the whole name must still win.
head -c 10 /dev/urandom >"$work/half"
head -c 10 /dev/urandom >'rest.png'
head -c 500 /dev/urandom >"$work/half rest.png"

# Prints the snippets of the files with an empty line between them, as a drop of them gives.
snippets_of() {
  local first=1 f
  for f in "$@"; do
    ((first)) || printf '\n\n'
    first=0
    snippet_of "$f"
  done
}

# Drops one line and compares notice and clipboard; args: name, line, files in order.
check_drop() {
  local name=$1 line=$2
  shift 2
  printf '%s\n' "$line" | "$exe" >"$out"
  expect_transcript "$name: one notice" "$out" "$copied"
  if clip_holds snippets_of "$@"; then pass "$name: clipboard"; else
    fail "$name: clipboard"
    clip | head -c 200 >&2
  fi
}

check_drop "GNOME Terminal, three files" "'$work/图 片/a b.png' '$work/it'\\''s.png' '$work/empty.png' " \
  '图 片/a b.png' "it's.png" empty.png
check_drop "iTerm2, two files" "$work/it\\'s.png $work/图\\ 片/a\\ b.png " "it's.png" '图 片/a b.png'
check_drop "file URIs" "file://$work/%E5%9B%BE%20%E7%89%87/a%20b.png file://$work/empty.png" \
  '图 片/a b.png' empty.png
check_drop "alacritty, one file with a blank" "$work/图 片/a b.png " '图 片/a b.png'
check_drop "a name with a blank is not split" "$work/half rest.png " "half rest.png"

# One missing file among three: the failure notice, and the clipboard as it was.
printf 'kept' | xclip -selection clipboard
printf '%s\n' "'$work/图 片/a b.png' '$work/missing.png' '$work/empty.png' " | "$exe" >"$out"
expect_transcript "one missing file" "$out" "$failed"
clip_holds printf kept && pass "clipboard left as it was" || fail "clipboard changed: $(clip | head -c 80)"

# Several dropped lines pasted at once are several passes; the last one stays.
printf '%s\n' "'$work/it'\\''s.png' '$work/empty.png' " "'$work/empty.png' '$work/it'\\''s.png' " |
  "$exe" >"$out"
expect_transcript "two lines, two drops" "$out" "$copied" "$copied"
clip_holds snippets_of empty.png "it's.png" && pass "the last drop stays" || fail "last drop"
finish
