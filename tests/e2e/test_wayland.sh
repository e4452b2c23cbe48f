# The real Wayland clipboard: a headless sway compositor, wl-copy from the tool, wl-paste back.
source "$(dirname "$0")/lib.sh"
here=$(cd "$(dirname "$0")" && pwd)
for tool in sway wl-copy wl-paste; do
  command -v "$tool" >/dev/null || { echo "$tool not installed: skipped"; exit 77; }
done

# sway will not run as root: run the compositor and the tool as an ordinary user.
as_user() { "$@"; }
if [ "$(id -u)" = 0 ]; then
  id mdtest >/dev/null 2>&1 || useradd --system --create-home mdtest
  as_user() { runuser -u mdtest -- "$@"; }
fi
chmod 755 "$work"
cp "$exe" "$work/mdimage"
runtime=$work/runtime
mkdir -m 700 "$runtime"
[ "$(id -u)" = 0 ] && chown mdtest "$runtime"

# Starts the compositor and returns once it takes clients: sway runs its config's exec
# commands only after its socket is up, and this one says so through a pipe.
open_pipe "$work/sway.up" sway_up
chmod 622 "$work/sway.up"
printf 'exec echo up >%s\n' "$work/sway.up" >"$work/sway.config"
chmod 644 "$work/sway.config"
start_sway() {
  unpiped as_user env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless \
    WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$work/sway.config" >"$work/sway.log" \
    2>&1 3>&- &
  sway_pid=$!
  next_line "$sway_up" && [ "$line" = up ] && [ -S "$runtime/wayland-1" ] && return 0
  cat "$work/sway.log" >&2
  echo "sway did not start" >&2
  exit 1
}
# Empties the clipboard and waits for the wl-copy that served it to end: told so by the
# compositor, it removes its copy of the text (a folder in /tmp) first; killed with the
# compositor instead, it would leave the folder behind. Only this test's wl-copy is waited for
# (others may run beside it): the one started for this compositor's runtime folder.
clear_clipboard() {
  local dir servers=()
  for dir in /proc/[0-9]*; do
    [ "$(cat "$dir/comm" 2>/dev/null)" = wl-copy ] &&
      grep -qzxF "XDG_RUNTIME_DIR=$runtime" "$dir/environ" 2>/dev/null && servers+=("${dir#/proc/}")
  done
  session wl-copy --clear
  ((${#servers[@]})) || return 0
  python3 "$here/waitpids.py" "${servers[@]}" ||
    echo "a wl-copy did not end once the clipboard was cleared" >&2
}
# Ends the compositor, once the clipboard is cleared. runuser sits between us and sway: end
# sway itself, by the pid in the name of its IPC socket.
stop_sway() {
  local ipc
  [ ! -S "$runtime/wayland-1" ] || clear_clipboard
  for ipc in "$runtime"/sway-ipc.*.sock; do
    [ -e "$ipc" ] || continue
    ipc=${ipc%.sock}
    kill "${ipc##*.}" 2>/dev/null || true
  done
  wait "$sway_pid" 2>/dev/null || true
  rm -f "$runtime/wayland-1" "$runtime/wayland-1.lock" "$runtime"/sway-ipc.*.sock
}
session() { as_user env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-1 "$@"; }
# (The user may not read the folder the test was started in: a clone in root's home.)
cd "$work"
cleanup_steps+=("stop_sway")
start_sway

head -c 300000 /dev/urandom >'图 片.png'
: >empty
chmod 644 '图 片.png' empty
out=$work/out

printf '%s\n' "\"$work/图 片.png\"" | session "$work/mdimage" >"$out"
expect_transcript "wl-copy: notice" "$out" "$copied"
cmp -s <(session timeout 60 wl-paste --no-newline) <(snippet_of '图 片.png') &&
  pass "wl-copy: clipboard" || fail "wl-copy: clipboard"
# Offered as UTF-8 plain text, the type editors ask for when pasting.
types=$(session timeout 60 wl-paste --list-types)
grep -qxF 'text/plain;charset=utf-8' <<<"$types" && pass "wl-copy: offered as plain text" ||
  fail "wl-copy: offered as ${types//$'\n'/ }"

printf '%s\n' "$work/empty" | session "$work/mdimage" >"$out"
expect_transcript "empty file: notice" "$out" "$copied"
[ "$(session timeout 60 wl-paste --no-newline)" = '![](data:image;base64,)' ] &&
  pass "empty file: clipboard" || fail "empty file: clipboard"

# Two files dropped at once: both snippets, an empty line between them, through wl-copy.
printf '%s\n' "'$work/图 片.png' '$work/empty' " | session "$work/mdimage" >"$out"
expect_transcript "drop of two: notice" "$out" "$copied"
cmp -s <(session timeout 60 wl-paste --no-newline) <(snippet_of '图 片.png'; printf '\n\n'; snippet_of empty) &&
  pass "drop of two: clipboard" || fail "drop of two: clipboard"

# A drop whose second file fails once the first has been streamed to wl-copy (a /proc file
# states a size of 0, then gives bytes): wl-copy is killed before its input ends, the clipboard
# keeps what it held, and no file of the cut text is left in the temporary folder (wl-copy 2.1
# keeps it in /tmp whatever TMPDIR says; newer ones follow TMPDIR).
head -c 5000000 /dev/urandom >big.bin
chmod 644 big.bin
tmp=$work/tmp
mkdir -m 777 "$tmp"
# Prints wl-copy's files that hold the snippet of the file: other tests may run wl-copy beside
# this one, so it looks for a file that starts as this text does.
copies_of() {
  local f
  for f in /tmp/wl-copy-buffer-*/stdin "$tmp"/wl-copy-buffer-*/stdin; do
    [ -f "$f" ] && cmp -s <(head -c 100 "$f") <(snippet_of "$1" | head -c 100) && echo "$f"
  done || true
}
printf 'before' | session wl-copy
printf '%s\n' "$work/big.bin /proc/version " | session env TMPDIR="$tmp" "$work/mdimage" >"$out"
expect_transcript "wl-copy killed mid-stream: notice" "$out" "$failed"
[ "$(session timeout 60 wl-paste --no-newline)" = before ] &&
  pass "wl-copy killed mid-stream: clipboard kept" || fail "wl-copy killed mid-stream: clipboard changed"
left=$(copies_of big.bin)
[ -z "$left" ] && pass "wl-copy killed mid-stream: no file of the text left" ||
  fail "wl-copy killed mid-stream: left $left"
printf '%s\n' "$work/big.bin" | session env TMPDIR="$tmp" "$work/mdimage" >"$out"
cmp -s <(session timeout 60 wl-paste --no-newline) <(snippet_of big.bin) &&
  pass "wl-copy: the next pass copies" || fail "wl-copy: next pass"

# The compositor goes away mid-session and comes back: failure notices while it is gone,
# success once it is back, all in one running tool. Each line is sent once the tool has
# answered the one before.
open_pipe "$work/tool.in" tool_in
open_pipe "$work/tool.out" tool_out
chmod 666 "$work/tool.in" "$work/tool.out"
unpiped session "$work/mdimage" <"$work/tool.in" >"$work/tool.out" &
tool=$!
: >"$out"
# Sends a line to the tool and copies what it says up to its next prompt into $out.
pass_line() {
  [ -z "$1" ] || printf '%s\n' "$1" >&"$tool_in"
  while next_line "$tool_out"; do
    printf '%s\n' "$line" >>"$out"
    [ "$line" = "$prompt" ] && return 0
  done
  fail "the tool did not answer"
}
pass_line ''
pass_line "$work/empty"
stop_sway
pass_line "$work/empty"
start_sway
pass_line "$work/图 片.png"
close_pipe tool_in
wait "$tool"
expect_transcript "compositor gone, then back" "$out" "$copied" "$copy_failed" "$copied"
cmp -s <(session timeout 60 wl-paste --no-newline) <(snippet_of '图 片.png') &&
  pass "compositor back: clipboard holds the snippet" || fail "compositor back: clipboard"
stop_sway
left=$(copies_of '图 片.png')
[ -z "$left" ] && pass "compositor stopped: no copy of the clipboard left" ||
  fail "compositor stopped: left $left"
finish
