# Shared pieces of the tests under Wine: a private X server, a fresh Wine prefix, path forms.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
helpers=$(realpath "${2:-$(dirname "$exe")}")
command -v wine >/dev/null || { echo "wine not installed: skipped"; exit 77; }
start_x
export WINEDEBUG=-all WINEPREFIX=$work/wineprefix WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >/dev/null 2>&1
cleanup_steps+=("wineserver -k")

# Wine closes its desktop about a second after its last program exits, and the Windows
# clipboard goes with it: on a slow machine, a read just after the tool ends would find it
# empty. A program that runs until the test ends keeps it. Its input stays open until then.
open_pipe "$work/keepalive.out" keepalive_out
open_pipe "$work/keepalive.in" keepalive_in
unpiped wine "$helpers/keepalive.exe" <"$work/keepalive.in" >"$work/keepalive.out" &
next_line "$keepalive_out" && [ "$line" = up ] || { echo "keepalive.exe did not start" >&2; exit 1; }

# check_file runs the .exe under Wine and ends lines as Windows does.
tool=(wine "$exe")
eol=$'\r\n'

# Prints the Windows form of a path on this machine (Wine maps Z: to /).
win() { printf 'Z:%s' "${1//\//\\}"; }

# Prints the clipboard's text as the Windows side sees it (clipread.exe waits while another
# program has the clipboard open).
clip() {
  local status=0
  wine "$helpers/clipread.exe" >"$work/clip" || status=$?
  cat "$work/clip"
  ((status == 0)) || echo "clipread exit $status" >&2
  return "$status"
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
# pane prints something; fails after a minute, which only a hang takes.
wait_for() {
  local text=$1 count=$2 end=$((SECONDS + 60)) _
  until (($(screen | grep -cF -- "$text") >= count)); do
    ((SECONDS < end)) && read -r -N 1 -t $((end - SECONDS)) -u "$pane" _ || return 1
    while read -r -t 0 -u "$pane"; do read -r -N 1 -u "$pane" _; done
  done
}
