# Shared pieces of the end-to-end tests: the tool's texts, expected transcripts, an X server.
set -euo pipefail
# The tests' texts and file names are UTF-8, and Wine maps file names and console text through
# the locale's character set: with none set (a bare container), through ASCII.
export LC_ALL=C.UTF-8

exe=${1:?usage: $0 path/to/mdimage}
exe=$(realpath "$exe")
work=$(mktemp -d)
# This folder, whatever the folder the test later works in.
e2e=$(realpath "$(dirname "${BASH_SOURCE[0]}")")
cleanup_steps=()
cleanup() {
  local step
  for step in "${cleanup_steps[@]}"; do eval "$step" || true; done
  rm -rf "$work"
}
trap cleanup EXIT
# Stopped by a signal (Ctrl+C, a hang-up), the test cleans up as well: bash runs no exit trap
# for a signal it does not catch.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

banner='————————  说明  ————————
本程序用于将图片转换为可以直接插入到markdown文档中的base64代码，并复制到剪贴板
不建议转换过大的图片（超过300KB），否则可能导致编辑器卡顿
————————————————————'
prompt='请将待处理的图片拖拽到此处并回车确认'
# shellcheck disable=SC2034  # for the tests that source this
failed='文件打开失败'
copied='已复制到剪贴板'
# shellcheck disable=SC2034  # for the tests that source this
copy_failed='复制到剪贴板失败'

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
finish() {
  if ((failures)); then echo "$failures check(s) failed" >&2; exit 1; fi
  echo "all checks passed"
}

# Prints the stdout the tool must give for a run whose passes end in these notices.
transcript() {
  printf '%s\n%s\n' "$banner" "$prompt"
  local n
  for n in "$@"; do printf '%s\n%s\n' "$n" "$prompt"; done
}

# Prints the snippet for a file, built with coreutils' base64.
snippet_of() {
  printf '![](data:image;base64,'
  base64 -w0 <"$1"
  printf ')'
}

# Checks that a run's stdout matches the transcript byte for byte; args: name, actual file, notices...
expect_transcript() {
  local name=$1 actual=$2
  shift 2
  if cmp -s "$actual" <(transcript "$@"); then pass "$name"; else
    fail "$name: stdout differs"
    diff <(od -c "$actual") <(transcript "$@" | od -c) | head -20 >&2 || true
  fi
}

# Opens a pipe at the given path, read and write, on a new descriptor whose number goes into
# the variable named second: opening it so never blocks, and a read on it waits for a writer.
pipes=()
open_pipe() {
  local fd
  rm -f "$1"
  mkfifo -m 600 "$1"
  exec {fd}<>"$1"
  printf -v "$2" '%s' "$fd"
  pipes+=("$fd")
}

# Closes the descriptor of open_pipe named by the variable given: its reader sees the end.
close_pipe() {
  local fd=${!1} i
  exec {fd}>&-
  for i in "${!pipes[@]}"; do [ "${pipes[i]}" != "$fd" ] || unset 'pipes[i]'; done
}

# Runs the command without the test's ends of its pipes (its own redirections stay), so that
# closing one ends the input of whatever reads it. For commands started in the background: a
# program replaces the shell, so that $! is its own process id.
unpiped() {
  local fd
  for fd in "${pipes[@]}"; do exec {fd}>&-; done
  [ "$(type -t "$1")" != file ] || exec "$@"
  "$@"
}

# Reads the next line from the descriptor into $line, without its CR; gives up after a minute,
# which only a hang takes.
next_line() { IFS= read -r -t 60 -u "$1" line && line=${line%$'\r'}; }

# Waits for the next change of the clipboard's owner; returns false when none will come (no
# watcher: the clipboard the test reads changes only while the tool runs).
clip_changed() { return 1; }

# Returns whether what the first command (a clipboard reader) prints is what the rest prints.
# xclip and xsel exit before their background copy has taken the selection, and Wine hands its
# clipboard to X in the background: while the two differ, wait for the next owner and read again.
reader_holds() {
  local reader=$1
  shift
  "$@" >"$work/clip.want"
  until cmp -s <("$reader" 2>/dev/null) "$work/clip.want"; do
    clip_changed || return 1
  done
}

# Returns whether the clipboard, read by the test's clip, holds exactly what the command prints.
clip_holds() { reader_holds clip "$@"; }

# How check_file runs the tool and ends a line; the Wine tests run mdimage.exe with CRLF.
tool=("$exe")
eol=$'\n'

# Converts one line with the tool and compares what clip (the test's clipboard reader) gives
# with the snippet of the expected file; args: name, line, file.
check_file() {
  local name=$1 line=$2 file=$3
  printf '%s%s' "$line" "$eol" | "${tool[@]}" >"$work/check.out"
  expect_transcript "$name: notice" "$work/check.out" "$copied"
  if clip_holds snippet_of "$file"; then pass "$name: clipboard"; else fail "$name: clipboard"; fi
}

# Makes the files every clipboard test converts, in the working folder (the scratch folder),
# and converts each, by absolute path (given in the platform's form by the function named in
# $1), quoted, doubly quoted and relative.
check_common_files() {
  local form=$1
  head -c 300000 /dev/urandom >"$work/photo.png"
  head -c 1000 /dev/urandom >"$work/a b.png"
  head -c 77 /dev/urandom >"$work/猫 的照片.png"
  : >"$work/empty"
  check_file "300 KB image" "$("$form" "$work/photo.png")" photo.png
  check_file "quoted path with a blank" "\"$("$form" "$work/a b.png")\"" 'a b.png'
  check_file "chinese file name" "\"\"$("$form" "$work/猫 的照片.png")\"" '猫 的照片.png'
  check_file "relative path" 'a b.png' 'a b.png'
  check_file "empty file" empty empty
}

# Starts a private X server for a test that reads the clipboard back with xclip (as clip);
# skips the test when xclip is missing.
start_x_clipboard() {
  command -v xclip >/dev/null || { echo "xclip not installed: skipped"; exit 77; }
  start_x
  unset WAYLAND_DISPLAY
  # shellcheck disable=SC2317  # called by the tests
  clip() { python3 "$e2e/xselection.py" read; }
  watch_x_clipboard
}

# Starts a watcher of the X server's clipboard, so that clip_changed waits for its next owner.
watch_x_clipboard() {
  open_pipe "$work/claims" claims
  unpiped python3 "$e2e/xselection.py" watch >&"$claims" &
  cleanup_steps=("kill $!" "${cleanup_steps[@]}")  # before its X server goes
  next_line "$claims" && [ "$line" = ready ] || { echo "xselection.py did not start" >&2; exit 1; }
  # shellcheck disable=SC2317  # called by the tests
  clip_changed() { next_line "$claims" && [ "$line" = claimed ]; }
}

# Starts a private X server and exports DISPLAY; skips the test when Xvfb is missing. The
# server picks a free display itself, so tests running side by side never share one, and says
# which once it takes connections.
start_x() {
  command -v Xvfb >/dev/null || { echo "Xvfb not installed: skipped"; exit 77; }
  local told
  open_pipe "$work/display" told
  unpiped Xvfb -displayfd 3 -nolisten tcp -screen 0 640x480x24 3>&"$told" >/dev/null 2>&1 &
  # A SIGTERM alone may leave an X server asleep for good: xstop.py wakes it too. Its display
  # is named once known.
  cleanup_steps+=("python3 '$e2e/xstop.py' $! \${x_number-}; wait $! 2>/dev/null")
  next_line "$told" || { echo "could not start Xvfb" >&2; exit 1; }
  # shellcheck disable=SC2034  # read by the clean-up step above
  x_number=$line
  export DISPLAY=":$line"
}

# Runs a shell command at a real console, a tmux pane (Wine gives a program one inside tmux), in
# place of any earlier one. A private tmux server under the scratch folder; skips the test when
# tmux is missing.
session=mdimage
start_console() {
  command -v tmux >/dev/null || { echo "tmux not installed: skipped"; exit 77; }
  export TMUX_TMPDIR=$work
  if tmux has-session -t "$session" 2>/dev/null; then
    # The new session first: the server ends with its last session, and a client that comes
    # as it ends is refused ("server exited unexpectedly").
    tmux new-session -d -s "$session-next" -x 250 -y 50 "$1; sleep 600"
    tmux kill-session -t "$session"
    tmux rename-session -t "$session-next" "$session"
  else
    cleanup_steps+=("tmux kill-server")
    tmux new-session -d -s "$session" -x 250 -y 50 "$1; sleep 600"
  fi
  # Whatever the pane prints also comes down a pipe, to wake wait_for.
  [ -n "${pane-}" ] || open_pipe "$work/pane" pane
  tmux pipe-pane -t "$session" "cat >'$work/pane'"
}

# Types the line at the console and presses Enter.
type_line() {
  tmux send-keys -t "$session" -l "$1"
  tmux send-keys -t "$session" Enter
}

# Prints what the console shows.
screen() { tmux capture-pane -p -t "$session"; }

# Waits until the console shows the text the given number of times: looks again each time the
# pane prints something; fails after a minute (or the seconds given third), which only a hang
# takes.
wait_for() { wait_for_match -F "$@"; }

# Waits as wait_for does, for rows of the console matching the extended regular expression.
wait_for_row() { wait_for_match -E "$@"; }

# The wait of both, with grep's kind of match (-F or -E) first.
wait_for_match() {
  local kind=$1 text=$2 count=$3 end=$((SECONDS + ${4:-60})) _
  until (($(screen | grep -c "$kind" -- "$text") >= count)); do
    ((SECONDS < end)) && read -r -N 1 -t $((end - SECONDS)) -u "$pane" _ || return 1
    while read -r -t 0 -u "$pane"; do read -r -N 1 -u "$pane" _; done
  done
}

# Waits as wait_for does, until no row of the console holds the text (a minute, or the seconds
# given second).
wait_until_gone() {
  local end=$((SECONDS + ${2:-60})) _
  while grep -qF -- "$1" <<<"$(screen)"; do
    ((SECONDS < end)) && read -r -N 1 -t $((end - SECONDS)) -u "$pane" _ || return 1
    while read -r -t 0 -u "$pane"; do read -r -N 1 -u "$pane" _; done
  done
}

# Prints the console's rows, less trailing blanks and empty rows.
rows() { screen | sed -e 's/ *$//' -e '/^$/d'; }

