# Shared pieces of the tests under Wine: a private X server, a fresh Wine prefix, path forms.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
helpers=$(realpath "${2:-$(dirname "$exe")}")
command -v wine >/dev/null || { echo "wine not installed: skipped"; exit 77; }
start_x
export WINEDEBUG=-all WINEPREFIX=$work/wineprefix WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >/dev/null 2>&1
cleanup_steps+=("wineserver -k")

# check_file runs the .exe under Wine and ends lines as Windows does.
tool=(wine "$exe")
eol=$'\r\n'

# Prints the Windows form of a path on this machine (Wine maps Z: to /).
win() { printf 'Z:%s' "${1//\//\\}"; }

# Prints the clipboard's text as the Windows side sees it. Wine's own X clipboard bridge opens
# the clipboard now and then, so a reader that finds it busy tries again.
clip() {
  local try
  for try in 1 2 3 4 5; do
    wine "$helpers/clipread.exe" >"$work/clip" && { cat "$work/clip"; return 0; }
    echo "clipread exit $?" >&2
    sleep 0.2
  done
  echo "clipread failed" >&2
  return 1
}

# Runs a shell command at a real console, in place of any earlier one: Wine gives a program
# one inside tmux. A private tmux server under the scratch folder; skips the test when tmux is
# missing.
session=mdimage
start_console() {
  command -v tmux >/dev/null || { echo "tmux not installed: skipped"; exit 77; }
  export TMUX_TMPDIR=$work
  if tmux has-session -t "$session" 2>/dev/null; then
    tmux kill-session -t "$session"
  else
    cleanup_steps+=("tmux kill-server")
  fi
  tmux new-session -d -s "$session" -x 250 -y 50 "$1; sleep 600"
}

# Types the line at the console and presses Enter.
type_line() {
  tmux send-keys -t "$session" -l "$1"
  tmux send-keys -t "$session" Enter
}

# Prints what the console shows.
screen() { tmux capture-pane -p -t "$session"; }

# Waits until the console shows the text the given number of times.
wait_for() {
  local text=$1 count=$2
  for _ in $(seq 200); do
    (($(screen | grep -cF -- "$text") >= count)) && return 0
    sleep 0.05
  done
  return 1
}
