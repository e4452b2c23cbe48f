# A clipboard that another program holds open: waited for up to a second, then reported.
source "$(dirname "$0")/lib.sh"
cd "$work"
out=$work/out
head -c 5000 /dev/urandom >first.png
head -c 6000 /dev/urandom >second.png

printf 'first.png\n' | wine "$exe" >"$out"
expect_transcript "first file" "$out" "$copied"

# Starts the holder for the given milliseconds and returns once it has the clipboard.
hold() {
  rm -f "$work/held"
  wine "$helpers/cliphold.exe" "$1" >"$work/held" &
  holder=$!
  for _ in $(seq 200); do
    grep -q held "$work/held" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "holder did not start"
}
ms() { date +%s%3N; }

hold 4000
start=$(ms)
printf 'second.png\n' | wine "$exe" >"$out"
took=$(($(ms) - start))
wait "$holder"
expect_transcript "held 4 s: failure notice" "$out" "$copy_failed"
((took >= 900 && took < 3500)) && pass "gave up after about a second ($took ms)" ||
  fail "gave up after $took ms"
cmp -s <(clip) <(snippet_of first.png) && pass "old text kept" || fail "clipboard changed"

hold 300
printf 'second.png\n' | wine "$exe" >"$out"
wait "$holder"
expect_transcript "held 0.3 s: success" "$out" "$copied"
cmp -s <(clip) <(snippet_of second.png) && pass "waited and took the text" || fail "clipboard"
finish
