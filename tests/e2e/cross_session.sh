# One session of a cross-built mdimage run through its emulator, against the real X clipboard:
# the banner, a file's snippet read back byte for byte, a missing file's notice.
# Usage: cross_session.sh path/to/mdimage emulator [emulator arguments...]
source "$(dirname "$0")/lib.sh"
emulator=("${@:2}")
start_x_clipboard
cd "$work"

# Lengths that leave a partial vector block and a padded last group.
head -c 300001 /dev/urandom >photo.png
head -c 77 /dev/urandom >'猫 的照片.png'

out=$work/out
printf '%s\n' "$work/猫 的照片.png" missing '"photo.png"' | "${emulator[@]}" "$exe" >"$out" 2>"$work/err"
status=$?
expect_transcript "banner and notices" "$out" "$copied" "$failed" "$copied"
clip_holds snippet_of photo.png && pass "clipboard" ||
  fail "clipboard differs from the snippet"
[ "$status" = 0 ] && pass "exit 0 at end of input" || fail "exit status $status"
[ ! -s "$work/err" ] && pass "nothing on stderr" || fail "stderr: $(cat "$work/err")"

# The small file under a Unicode name, read back as well.
printf '%s\n' "$work/猫 的照片.png" | "${emulator[@]}" "$exe" >"$out"
expect_transcript "unicode path" "$out" "$copied"
clip_holds snippet_of '猫 的照片.png' && pass "unicode path: clipboard" ||
  fail "unicode path: clipboard"
finish
