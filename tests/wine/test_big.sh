# Big files through mdimage.exe's stream into the clipboard's block: a drop of files whose sizes
# sit on the seams of the read pieces, byte for byte with CR LF between the snippets; a drop
# whose second file is missing leaves the clipboard as it was; and the peak memory of a large
# pass, over that of an empty file, stays near the clipboard block's own 8/3 of the file.
source "$(dirname "$0")/lib.sh"
command -v /usr/bin/time >/dev/null || { echo "/usr/bin/time not installed: skipped"; exit 77; }
cd "$work"
piece=$((3 << 18))
sizes=(1 2 3 "$((piece - 1))" "$piece" "$((piece + 1))" "$((2 * piece + 2))" 5000000)
line=
for n in "${sizes[@]}"; do
  head -c "$n" /dev/urandom >"f$n.png"
  line+="\"$(win "$work/f$n.png")\" "
done
expected() {
  local n sep=
  for n in "${sizes[@]}"; do
    printf '%s' "$sep"
    snippet_of "f$n.png"
    sep=$'\r\n\r\n'
  done
}
printf '%s\r\n' "$line" | wine "$exe" >out
expect_transcript "drop across seams: notice" out "$copied"
cmp -s <(clip) <(expected) && pass "drop across seams: clipboard" ||
  fail "drop across seams: clipboard ($(clip | wc -c) bytes, not $(expected | wc -c))"

printf '"%s" "%s" "%s"\r\n' "$(win "$work/f3.png")" "$(win "$work/missing.png")" \
  "$(win "$work/f5000000.png")" | wine "$exe" >out
expect_transcript "second file missing: notice" out "$failed"
cmp -s <(clip) <(expected) && pass "second file missing: clipboard kept" ||
  fail "second file missing: clipboard changed"

# Peak memory: the process's high-water mark for a 100 MB file over that for an empty one.
: >empty.png
head -c 100000000 /dev/zero | tr '\0' 'x' >big.png
peak() {
  printf '%s\r\n' "$(win "$work/$1")" | /usr/bin/time -f '%M' -o rss wine "$exe" >out
  expect_transcript "peak memory: $1 copied" out "$copied" >&2
  cat rss
}
base=$(peak empty.png)
big=$(peak big.png)
# KB over the empty pass against the file's 97,656 KB: the block alone is 2.67 times the file.
ratio=$(((big - base) * 100 / 97656))
((ratio <= 280)) && pass "peak memory: $ratio/100 of the file" ||
  fail "peak memory: $ratio/100 of the file ($big KB against $base KB)"
cmp -s <(clip) <(snippet_of big.png) && pass "100 MB: clipboard" || fail "100 MB: clipboard"
finish
