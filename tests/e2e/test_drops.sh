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
    head -c 200 <<<"$(clip)" >&2
  fi
}

check_drop "GNOME Terminal, three files" "'$work/图 片/a b.png' '$work/it'\\''s.png' '$work/empty.png' " \
  '图 片/a b.png' "it's.png" empty.png
check_drop "iTerm2, two files" "$work/it\\'s.png $work/图\\ 片/a\\ b.png " "it's.png" '图 片/a b.png'
check_drop "file URIs" "file://$work/%E5%9B%BE%20%E7%89%87/a%20b.png file://$work/empty.png" \
  '图 片/a b.png' empty.png
check_drop "alacritty, one file with a blank" "$work/图 片/a b.png " '图 片/a b.png'
check_drop "a name with a blank is not split" "$work/half rest.png " "half rest.png"
# alacritty types a backslash in a name as it is: that file, not the one the shell word names.
head -c 20 /dev/urandom >'back\slash.png'
head -c 20 /dev/urandom >'backslash.png'
check_drop "alacritty, a name with a backslash" "$work/back\\slash.png " 'back\slash.png'
check_drop "iTerm2, a name with a blank" "$work/half\\ rest.png " "half rest.png"

# Runs lines that must all fail with "kept" on the clipboard: that many failure notices, and the
# clipboard as it was; args: name, number of notices, the lines.
check_kept() {
  local name=$1 count=$2 notices=() i
  shift 2
  for ((i = 0; i < count; i++)); do notices+=("$failed"); done
  printf 'kept' | xclip -selection clipboard
  clip_holds printf kept || fail "$name: clipboard not set"
  printf '%s\n' "$@" | "$exe" >"$out"
  expect_transcript "$name: notices" "$out" "${notices[@]}"
  [ "$(clip)" = kept ] && pass "$name: clipboard kept" || fail "$name: clipboard $(clip | head -c 80)"
}

# A folder named like a drop of two files that are there: the line names the folder, and fails.
mkdir 'pair one.png'
head -c 20 /dev/urandom >pair
head -c 20 /dev/urandom >one.png
check_kept "a folder whose name has a blank" 2 "pair one.png" "$work/pair one.png "

# Prints a GNOME Terminal drop of 60 files, each name with its quotes and blank taking $1 bytes.
long_drop() {
  local fill i line=
  fill=$(printf 'x%.0s' $(seq $(($1 - ${#work} - 11))))
  for i in $(seq 100 159); do
    [ -e "$fill$i.png" ] || head -c 30 /dev/urandom >"$fill$i.png"
    line+="'$work/$fill$i.png' "
  done
  printf '%s' "$line"
}
# Over 4,096 bytes, cut inside a name (100-byte names) or between two (128-byte names): a
# failure notice for each of the two pieces, and nothing converted.
drop100=$(long_drop 100)
drop128=$(long_drop 128)
((${#drop100} > 4096 && ${#drop128} > 4096)) || fail "long drops too short"
[ "${drop128:4095:1}" = ' ' ] && [ "${drop100:4095:1}" != ' ' ] || fail "long drops cut elsewhere"
check_kept "60 files cut inside a name" 2 "$drop100"
check_kept "60 files cut between names" 2 "$drop128"
# The last file's path bare at byte 4,096, where the line is cut: the second piece names it.
check_kept "the last path at byte 4,096" 2 "${drop128:0:4096}$work/empty.png"

# Pasted at a real terminal, a line passing 4,096 bytes keeps only its first 4,095 (the Linux
# terminal throws the rest away): with 105-byte names, 39 whole ones. That, too, fails whole.
if command -v tmux >/dev/null; then
  printf 'kept' | xclip -selection clipboard
  clip_holds printf kept || fail "terminal: clipboard not set"
  long_drop 105 >"$work/drop105"
  start_console "'$exe'"
  wait_for "$prompt" 1 || fail "terminal: no prompt"
  tmux load-buffer -b drop "$work/drop105"
  tmux paste-buffer -b drop -t "$session"
  tmux send-keys -t "$session" Enter
  wait_for "$failed" 1 && pass "terminal, 60 files: failure notice" || fail "terminal: $(screen | tail -3)"
  ! grep -qF -e "$copied" -e "$copy_failed" <<<"$(screen)" && pass "terminal: no files read" ||
    fail "terminal: $(screen | tail -3)"
  [ "$(clip)" = kept ] && pass "terminal: clipboard kept" || fail "terminal: $(clip | head -c 80)"
else
  echo "tmux not installed: no drop at a real terminal"
fi

# One missing file among three: the failure notice, and the clipboard as it was.
printf 'kept' | xclip -selection clipboard
printf '%s\n' "'$work/图 片/a b.png' '$work/missing.png' '$work/empty.png' " | "$exe" >"$out"
expect_transcript "one missing file" "$out" "$failed"
clip_holds printf kept && pass "clipboard left as it was" || fail "clipboard changed: $(clip | head -c 80)"

# Several dropped lines pasted at once are several passes, each handing its whole text over.
# Which of the two the clipboard ends up with is xclip's affair: each xclip takes the clipboard
# from the copy it leaves running in the background, so on a busy machine the first copy may
# take it after the second (seen about once in 25 runs under load).
printf '%s\n' "'$work/it'\\''s.png' '$work/empty.png' " "'$work/empty.png' '$work/it'\\''s.png' " |
  "$exe" >"$out"
expect_transcript "two lines, two drops" "$out" "$copied" "$copied"
first=$(snippets_of "it's.png" empty.png)
last=$(snippets_of empty.png "it's.png")
held() { [ "$(clip)" = "$first" ] || [ "$(clip)" = "$last" ]; }
until held; do clip_changed || break; done
held && pass "a whole drop's text on the clipboard" || fail "two drops: $(clip | head -c 100)"
finish
