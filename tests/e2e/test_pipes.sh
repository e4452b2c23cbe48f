# The tool through pipes with no clipboard at all: exact stdout, every kind of path, end of input.
source "$(dirname "$0")/lib.sh"
cd "$work"
unset DISPLAY WAYLAND_DISPLAY

head -c 3000 /dev/urandom >'a b.png'
head -c 100 /dev/urandom >'中文 图.png'
head -c 10 /dev/urandom >'q"uote.png'
: >empty
mkdir folder

out=$work/out
printf '%s\n' '"a b.png"' '"""中文 图.png""' 'q"uote.png' empty folder missing '' ' a b.png' |
  "$exe" >"$out" 2>"$work/err"
status=$?
expect_transcript "paths of every kind" "$out" "$copy_failed" "$copy_failed" "$copy_failed" \
  "$copy_failed" "$failed" "$failed" "$failed" "$failed"
[ "$status" = 0 ] && pass "exit 0 at end of input" || fail "exit status $status"
# With no desktop session, the first pass that needs the clipboard says why on stderr, once.
nosession="mdimage: no clipboard: neither WAYLAND_DISPLAY nor DISPLAY is set (no desktop session)"
[ "$(cat "$work/err")" = "$nosession" ] && pass "why there is no clipboard, said once on stderr" ||
  fail "stderr: $(cat "$work/err")"

# CRLF line ends, a last line without a line end, and relative and absolute forms.
printf 'empty\r\n%s' "$work/a b.png" | "$exe" >"$out" 2>/dev/null
expect_transcript "crlf and unterminated last line" "$out" "$copy_failed" "$copy_failed"

: | "$exe" >"$out"
expect_transcript "empty input: banner, prompt, exit" "$out"

# Arguments and stdin closed at once change nothing.
"$exe" --help extra </dev/null >"$out"
expect_transcript "arguments are ignored" "$out"

# Output that goes away ends the tool quietly instead of killing it with SIGPIPE.
set +e
yes empty | head -c 200000 | "$exe" 2>"$work/err" | head -c 10 >/dev/null
codes=("${PIPESTATUS[@]}")
set -e
[ "${codes[2]}" = 1 ] && pass "closed output ends the tool with status 1" || fail "exit ${codes[2]}"
# Nothing but the line on the missing session, if a pass got that far before the output went.
case $(cat "$work/err") in "" | "$nosession") pass "no crash message" ;; *) fail "stderr: $(cat "$work/err")" ;; esac
finish
