# The real mdimage.exe through pipes: exact stdout, the clipboard read back, kinds of path.
source "$(dirname "$0")/lib.sh"
cd "$work"
out=$work/out
watch_x_clipboard
x_clip() { python3 "$e2e/xselection.py" read; }

check_common_files win
mkdir folder
# The X side sees the same text: Wine hands the Windows clipboard to X, in the background.
reader_holds x_clip snippet_of empty && pass "X clipboard" || fail "X clipboard"

printf '%s\n' folder missing '' "$(win "$work/folder")" 'NUL' 'CON' "'a b.png' " | wine "$exe" >"$out"
expect_transcript "failures" "$out" "$failed" "$failed" "$failed" "$failed" "$failed" "$failed" "$failed"
cmp -s <(clip) <(snippet_of empty) && pass "clipboard kept" || fail "clipboard changed"

# Invalid UTF-8 in a path is refused, not guessed at.
cp photo.png "$(printf 'bad\xe9.png')" 2>/dev/null || true
printf 'bad\xe9.png\n' | wine "$exe" >"$out"
expect_transcript "invalid UTF-8 path" "$out" "$failed"

# A path longer than 260 characters.
deep=$work/$(printf 'd%.0s' {1..120})/$(printf 'e%.0s' {1..120})
mkdir -p "$deep"
cp 'a b.png' "$deep/long name.png"
check_file "path over 260 characters" "$(win "$deep/long name.png")" 'a b.png'

# Several lines at once, CRLF, no line end at the last; then the end of input ends the tool.
printf 'empty\r\nphoto.png\r\n"a b.png"' | wine "$exe" >"$out"
status=$?
expect_transcript "several lines at once" "$out" "$copied" "$copied" "$copied"
[ "$status" = 0 ] && pass "exit 0 at end of input" || fail "exit $status"
cmp -s <(clip) <(snippet_of 'a b.png') && pass "last one on the clipboard" || fail "last one"

# Output that goes away ends the tool quietly, with no crash report.
set +e
yes empty | head -c 100000 | wine "$exe" 2>"$work/err" | head -c 10 >/dev/null
codes=("${PIPESTATUS[@]}")
set -e
[ "${codes[2]}" = 1 ] && pass "closed output ends the tool with status 1" || fail "exit ${codes[2]}"
[ ! -s "$work/err" ] && pass "no crash report" || fail "stderr: $(cat "$work/err")"
finish
