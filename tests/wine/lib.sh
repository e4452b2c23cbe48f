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
