# Shared pieces of the tests under Wine: a private X server, a fresh Wine prefix, path forms.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
helpers=$(realpath "${2:-$(dirname "$exe")}")
command -v wine >/dev/null || { echo "wine not installed: skipped"; exit 77; }
start_x
export WINEDEBUG=-all WINEPREFIX=$work/wineprefix WINEDLLOVERRIDES="mscoree,mshtml="
# Each script has a fresh prefix of its own: a copy of one made once for this Wine, beside the
# helpers (by the first script to get here, while the others wait), is ready in a fraction of
# the seconds wineboot takes to make one. The copy is made whole before it is named.
template=$helpers/wineprefix-$(wine --version 2>/dev/null | tr -c 'a-zA-Z0-9.\n-' _)
(
  flock 9
  if [ ! -d "$template" ]; then
    rm -rf "$template.new"
    WINEPREFIX=$template.new wineboot --init >/dev/null 2>&1
    WINEPREFIX=$template.new wineserver -w
    mv "$template.new" "$template"
  fi
) 9>"$template.lock"
cp -a "$template" "$WINEPREFIX"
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
