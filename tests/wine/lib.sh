# Shared pieces of the tests under Wine: a private X server, a fresh Wine prefix, path forms.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
helpers=$(realpath "${2:-$(dirname "$exe")}")
command -v wine >/dev/null || { echo "wine not installed: skipped"; exit 77; }
start_x
export WINEDEBUG=-all WINEPREFIX=$work/wineprefix WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >/dev/null 2>&1
cleanup_steps+=("wineserver -k")

# Prints the Windows form of a path on this machine (Wine maps Z: to /).
win() { printf 'Z:%s' "${1//\//\\}"; }

# Prints the clipboard's text as the Windows side sees it.
clip() { wine "$helpers/clipread.exe"; }
