# Shared pieces of the tests under Wine: a private X server, a fresh Wine prefix, path forms.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
helpers=$(realpath "${2:-$(dirname "$exe")}")
command -v wine >/dev/null || { echo "wine not installed: skipped"; exit 77; }
start_x
export WINEDEBUG=-all WINEPREFIX=$work/wineprefix WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's server keeps a folder for each prefix under TMPDIR (/tmp by default) and never removes
# it: under the scratch folder, it goes with it.
export TMPDIR=$work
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
# Nearly all of a prefix's 700 MB is programs and libraries that Wine only reads: where the two
# folders share a file system they are hard-linked, and only the rest (the registry, settings)
# is copied, so that a dozen tests side by side don't write gigabytes, and no write of a test
# reaches the template.
shared='.*\.(dll|exe|sys|drv|ocx|cpl|acm|ax|tlb|msstyles|nls|ds|mui|vxd|com)(16)?'
if cp -al "$template" "$WINEPREFIX" 2>/dev/null; then
  while IFS= read -r -d '' file; do
    cp -p --remove-destination "$template/${file#"$WINEPREFIX"/}" "$file"
  done < <(find "$WINEPREFIX" -type f -regextype egrep ! -iregex "$shared" -print0)
else
  rm -rf "$WINEPREFIX"
  cp -a "$template" "$WINEPREFIX"
fi
wineboot --init >/dev/null 2>&1
cleanup_steps+=("wineserver -k")

# Prints this test's Wine processes (those of its prefix): id, state, where each waits in the
# kernel, and its command line.
wine_processes() {
  local env pid
  for env in /proc/[0-9]*/environ; do
    pid=${env#/proc/} pid=${pid%/environ}
    grep -zqxF "WINEPREFIX=$WINEPREFIX" "$env" 2>/dev/null || continue
    echo "$pid $(cut -d' ' -f3 "/proc/$pid/stat" 2>/dev/null) $(cat "/proc/$pid/wchan" 2>/dev/null)" \
      "$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
  done
}

# Wine closes its desktop about a second after its last program exits, and the Windows
# clipboard goes with it: on a slow machine, a read just after the tool ends would find it
# empty. A program that runs until the test ends keeps it. Its input stays open until then.
open_pipe "$work/keepalive.out" keepalive_out
open_pipe "$work/keepalive.in" keepalive_in
# Wine's errors are kept, and shown with its processes should it not start.
WINEDEBUG=-all,err+all unpiped wine "$helpers/keepalive.exe" <"$work/keepalive.in" \
  >"$work/keepalive.out" 2>"$work/keepalive.err" &
next_line "$keepalive_out" && [ "$line" = up ] || {
  echo "keepalive.exe did not start: $(cat "$work/keepalive.err")" >&2
  wine_processes >&2
  exit 1
}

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

# Serves $work/slow/NAME, SIZE bytes (byte i is i % 251), through slowfile.py: reads that end at
# or before ALLOWED bytes are answered at once, later ones only once let_to lets them. Skips the
# test where FUSE can't be mounted (no /dev/fuse, not root). Ended and unmounted when the test
# ends, on failure too. What it was asked goes to $work/slow.log. Args: name, size, allowed.
slow_file() {
  [ "$(id -u)" = 0 ] && [ -c /dev/fuse ] || { echo "FUSE needs root and /dev/fuse: skipped"; exit 77; }
  mkdir -p "$work/slow"
  open_pipe "$work/slow.in" slow_in
  open_pipe "$work/slow.out" slow_out
  unpiped python3 "$e2e/../wine/slowfile.py" "$work/slow" "$@" \
    <"$work/slow.in" >"$work/slow.out" 2>"$work/slow.log" &
  # Before anything else goes: a Wine process may hold the file open, and the folder must be
  # unmounted before the scratch folder is removed.
  cleanup_steps=("kill $!; wait $! 2>/dev/null; umount -l '$work/slow' 2>/dev/null" "${cleanup_steps[@]}")
  next_line "$slow_out" && [ "$line" = ready ] || { echo "slowfile.py did not start" >&2; exit 1; }
}

# Lets the slow file's reads through up to the byte given, each once it has been held for the
# seconds given second (none by default).
let_to() { echo "let $*" >&"$slow_in"; }

# Waits for the next read held by the slow file (the reader is then blocked in it) and checks
# that it starts at the byte given; ends the test, failed, with the text given second otherwise
# (every later step would wait for a read that does not come).
held_at() {
  next_line "$slow_out" && [ "$line" = "held $1" ] || {
    fail "$2 (slow file: '${line-}'); the console: $(screen)"
    echo "the slow file's last requests:" >&2
    tail -n 20 "$work/slow.log" >&2
    finish
  }
}

# Runs a GoogleTest program under Wine, its output shown as it comes. Wine can end a process from
# inside with status 0 (a "wine client error"), so a run passes only if the program also wrote
# GoogleTest's closing count, which comes once every test has run.
run_gtest() {
  local status=0
  wine "$@" | tee "$work/gtest.out" || status=$?
  ((status == 0)) || return "$status"
  grep -qE '^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran\.' "$work/gtest.out" || {
    echo "FAIL: the tests ended before their closing count" >&2
    return 1
  }
}
