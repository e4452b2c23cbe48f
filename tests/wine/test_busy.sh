# A clipboard that another program holds open: waited for up to a second, then reported. The
# holder lets go only when told, and the tool's own tries are seen in Wine's trace of it, so
# nothing here depends on how fast the machine is.
source "$(dirname "$0")/lib.sh"
cd "$work"
out=$work/out
head -c 5000 /dev/urandom >first.png
head -c 6000 /dev/urandom >second.png

printf 'first.png\n' | wine "$exe" >"$out"
expect_transcript "first file" "$out" "$copied"

# Starts cliphold.exe and returns once it has the clipboard open (with an owner window, as
# programs do: under Wine that keeps others out; a NULL owner would not).
# Its standard error (where it says "closed" once it has let go) goes to the file given, if any.
hold() {
  open_pipe "$work/hold.out" hold_out
  open_pipe "$work/hold.in" hold_in
  unpiped wine "$helpers/cliphold.exe" <"$work/hold.in" >"$work/hold.out" 2>"${1:-/dev/stderr}" &
  holder=$!
  next_line "$hold_out" && [ "$line" = held ] || fail "holder did not start"
}
# Tells the holder to let go and waits for it to end.
let_go() {
  echo go >&"$hold_in"
  wait "$holder" || fail "holder ended with $?"
}

# Runs the command given (the tool) reading a pipe and writing one, and reads up to the first
# prompt; its lines go to $out as they are read.
start_tool() {
  open_pipe "$work/tool.out" tool_out
  open_pipe "$work/tool.in" tool_in
  unpiped "$@" <"$work/tool.in" >"$work/tool.out" &
  tool_pid=$!
  : >"$out"
  until [ "${line-}" = "$prompt" ]; do tool_line || return 1; done
}
# Reads the tool's next line into $line and adds it to $out.
tool_line() { next_line "$tool_out" && printf '%s\n' "$line" >>"$out"; }
# Ends the tool's input and waits for it to end.
stop_tool() {
  close_pipe tool_in
  wait "$tool_pid" || fail "tool ended with $?"
}
ms() { date +%s%3N; }

# Held throughout: the tool tries for about a second, then gives the failure notice. It can't
# give up early (the tool counts the second itself); the upper bound only catches a tool that
# never gives up.
hold
line=
start_tool wine "$exe" || fail "no prompt"
start=$(ms)
printf 'second.png\r\n' >&"$tool_in"
tool_line
took=$(($(ms) - start))
tool_line
stop_tool
let_go
expect_transcript "held throughout: failure notice" "$out" "$copy_failed"
((took >= 950 && took < 30000)) && pass "gave up after about a second ($took ms)" ||
  fail "gave up after $took ms"
cmp -s <(clip) <(snippet_of first.png) && pass "old text kept" || fail "clipboard changed"

# Let go while the tool waits: it takes the clipboard then. Wine's trace of the tool shows each
# try to open the clipboard: the holder is told to let go at the first (which found it held),
# by the trace's reader itself. The holder says "closed" into the same pipe once it has let go,
# so a try of the tool's that comes after it found the clipboard free. On a machine so busy that
# the holder got no turn within the tool's second, the tool gave up with no such try: the case
# did not happen, and is run again (at most five times). A tool that gave up after such a try
# fails the test.
waited() {
  open_pipe "$work/tries" tries
  unpiped awk -v holder="$work/hold.in" -v to="$work/tries" '
    /NtUserOpenClipboard/ { if (++n == 1) { print "go" >holder; fflush(holder) } else if (closed) free++ }
    /^closed$/ { closed = 1 }
    END { print n + 0, free + 0 >to }' <trace &
  hold trace
  line=
  start_tool env WINEDEBUG=-all,trace+clipboard wine "$exe" 2>trace || fail "no prompt"
  printf 'second.png\r\n' >&"$tool_in"
  tool_line
  tool_line
  stop_tool
  wait "$holder" || fail "holder ended with $?"
  next_line "$tries" || fail "no count of the tries"
  read -r tried free <<<"$line"
}
rm -f trace
mkfifo trace
for attempt in 1 2 3 4 5; do
  waited
  grep -qF "$copy_failed" "$out" && ((free == 0)) || break
  echo "attempt $attempt: the holder let go only once the tool had given up ($tried tries): again"
done
expect_transcript "let go while the tool waits: success" "$out" "$copied"
((tried >= 2)) && pass "tried again once let go ($tried tries)" ||
  fail "tries to open the clipboard: $tried"
cmp -s <(clip) <(snippet_of second.png) && pass "waited and took the text" || fail "clipboard"

# A fault of the tool's own half way through filling the block (a build that makes one when
# told): the tool dies of it, and the clipboard keeps what it held, for the block was never
# handed over: Wine's trace of the tool shows no call on the clipboard at all. Wine's debugger
# is kept out: the exception ends the process at once. (Under a heavy load Wine's own bridge to
# X was once seen to empty its clipboard meanwhile: told, not failed, as no call of the tool's
# did it.)
head -c 3000000 /dev/urandom >third.png  # several pieces
if [ -f "$helpers/mdimage_fault.exe" ]; then
  for kind in segv abort terminate; do
    status=0
    printf 'third.png\r\n' | WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winedbg.exe=d" \
      MDIMAGE_FAULT=$kind WINEDEBUG=-all,trace+clipboard wine "$helpers/mdimage_fault.exe" \
      >"$out" 2>"$work/fault.trace" || status=$?
    ((status != 0)) && ! grep -qF "$copied" "$out" &&
      pass "$kind mid-pass: the tool dies of it (exit $status)" || fail "$kind mid-pass: exit $status"
    calls=$(grep -cE 'NtUser(OpenClipboard|EmptyClipboard|SetClipboardData)' "$work/fault.trace" || true)
    ((calls == 0)) && pass "$kind mid-pass: no call on the clipboard" ||
      fail "$kind mid-pass: $calls calls on the clipboard"
    if clip >"$work/held" 2>/dev/null; then
      cmp -s "$work/held" <(snippet_of second.png) &&
        pass "$kind mid-pass: the clipboard keeps its text" || fail "$kind mid-pass: clipboard changed"
    else
      echo "$kind mid-pass: Wine's clipboard found empty, by no call of the tool's"
    fi
  done
else
  echo "mdimage_fault.exe not built: the tool's own faults not tried"
fi
finish
