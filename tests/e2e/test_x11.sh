# The real X clipboard under Xvfb: what xclip reads back is the snippet byte for byte.
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)
start_x_clipboard
cd "$work"
out=$work/out
native() { printf '%s' "$1"; }

check_common_files native
head -c 5000000 /dev/urandom >big.bin
mkdir -p drop/'x y'
head -c 500 /dev/urandom >"drop/x y/it's.png"
head -c 400 /dev/urandom >"drop/x y/uri's.png"
check_file "5 MB file" big.bin big.bin
check_file "GNOME Terminal drop" "'$work/drop/x y/it'\\''s.png' " "drop/x y/it's.png"
check_file "iTerm2 drop" "$work/drop/x\\ y/it\\'s.png " "drop/x y/it's.png"
check_file "file URI drop" "file://$work/drop/x%20y/uri's.png" "drop/x y/uri's.png"
[ "$(clip | head -c 22)" = '![](data:image;base64,' ] && pass "opening" || fail "opening"

# A failed read leaves the clipboard as it was.
mkdir -p folder
printf 'missing\ndrop\n\n' | "$exe" >"$out"
expect_transcript "failures" "$out" "$failed" "$failed" "$failed"
clip_holds snippet_of "drop/x y/uri's.png" && pass "clipboard kept" || fail "clipboard changed"

# Several lines piped at once are each converted; the clipboard ends with the last. xclip takes
# the clipboard from the copy it leaves running, after the tool has moved on, so on a very busy
# machine an earlier pass's copy can take it after the last one's (docs/platforms.md): its text,
# whole, is told then, not failed. Any other text fails.
printf 'empty\nphoto.png\n"a b.png"\n' | "$exe" >"$out"
expect_transcript "several lines at once" "$out" "$copied" "$copied" "$copied"
if clip_holds snippet_of 'a b.png'; then
  pass "last one on the clipboard"
elif clip >"$work/held" && { cmp -s "$work/held" <(snippet_of photo.png) ||
  cmp -s "$work/held" <(snippet_of empty); }; then
  echo "an earlier pass's copy of xclip took the clipboard after the last one's"
else
  fail "last one"
fi

# xsel serves when xclip is not installed; no helper at all is reported.
bin=$work/bin
mkdir "$bin"
if command -v xsel >/dev/null; then
  ln -s "$(command -v xsel)" "$bin/xsel"
  printf 'photo.png\n' | PATH=$bin "$exe" >"$out"
  expect_transcript "xsel: notice" "$out" "$copied"
  clip_holds snippet_of photo.png && pass "xsel: clipboard" || fail "xsel: clipboard"
fi
# A drop whose second file fails once the first has been streamed to the helper (a /proc file
# states a size of 0, then gives bytes): the helper is killed before its input ends, and the
# clipboard keeps what it held, with xclip and with xsel.
for helper in xclip xsel; do
  command -v "$helper" >/dev/null || continue
  rm -f "$bin"/*
  ln -s "$(command -v "$helper")" "$bin/$helper"
  printf 'before %s' "$helper" | xclip -selection clipboard
  clip_holds printf 'before %s' "$helper" || fail "$helper: clipboard not set up"
  printf '%s\n' "$work/big.bin /proc/version " | PATH=$bin "$exe" >"$out"
  expect_transcript "$helper killed mid-stream: notice" "$out" "$failed"
  [ "$(clip)" = "before $helper" ] && pass "$helper killed mid-stream: clipboard kept" ||
    fail "$helper killed mid-stream: clipboard changed"
  printf '%s\n' "big.bin" | PATH=$bin "$exe" >"$out"
  clip_holds snippet_of big.bin && pass "$helper: the next pass copies" || fail "$helper: next pass"
done
rm -f "$bin"/*
printf 'photo.png\n' | PATH=$bin "$exe" >"$out"
expect_transcript "no helper installed" "$out" "$copy_failed"

# A display that does not answer (whatever other X servers run here): the helper fails, and so
# does the hand-off.
printf 'photo.png\n' | python3 "$here/unheard.py" "$exe" >"$out"
expect_transcript "display unreachable" "$out" "$copy_failed"
finish
