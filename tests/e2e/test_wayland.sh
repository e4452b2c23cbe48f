# The real Wayland clipboard: a headless sway compositor, wl-copy from the tool, wl-paste back.
source "$(dirname "$0")/lib.sh"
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

as_user env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
  WLR_RENDERER=pixman sway -c /dev/null >"$work/sway.log" 2>&1 &
sway_pid=$!
cleanup_steps+=("pkill -P $sway_pid; kill $sway_pid; wait $sway_pid 2>/dev/null")
for _ in $(seq 100); do
  [ -S "$runtime/wayland-1" ] && break
  sleep 0.05
done
[ -S "$runtime/wayland-1" ] || { cat "$work/sway.log" >&2; echo "sway did not start" >&2; exit 1; }

session() { as_user env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wayland-1 "$@"; }
cd "$work"
head -c 300000 /dev/urandom >'图 片.png'
: >empty
chmod 644 '图 片.png' empty
out=$work/out

printf '%s\n' "\"$work/图 片.png\"" | session "$work/mdimage" >"$out"
expect_transcript "wl-copy: notice" "$out" "$copied"
cmp -s <(session timeout 5 wl-paste --no-newline) <(snippet_of '图 片.png') &&
  pass "wl-copy: clipboard" || fail "wl-copy: clipboard"

printf '%s\n' "$work/empty" | session "$work/mdimage" >"$out"
expect_transcript "empty file: notice" "$out" "$copied"
[ "$(session timeout 5 wl-paste --no-newline)" = '![](data:image;base64,)' ] &&
  pass "empty file: clipboard" || fail "empty file: clipboard"

# With the compositor gone the hand-off fails and says so.
printf '%s\n' "$work/empty" | session env WAYLAND_DISPLAY=wayland-9 "$work/mdimage" >"$out"
expect_transcript "no compositor" "$out" "$copy_failed"
finish
