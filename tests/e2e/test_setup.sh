# The set-up for a user who is not root (a user made for the tests; as that user, or as the
# user who runs it when not root), with stand-ins for dpkg-query, apt-get and sudo on a PATH of
# their own: with nothing missing it installs nothing; with packages missing it installs them
# through sudo, saying what and why, and otherwise stops at once with the command to run, before
# anything after it (a build) runs. As root, apt-get itself.
source "$(dirname "$0")/lib.sh"
deps=$(cd "$(dirname "$0")/../.." && pwd)/scripts/deps.sh
user=
if [ "$(id -u)" = 0 ]; then
  user=mdtest
  # (Another test may make it at the same moment.)
  id "$user" >/dev/null 2>&1 || useradd --system --create-home "$user" 2>/dev/null || id "$user" >/dev/null
  command -v runuser >/dev/null || { echo "runuser not installed: skipped"; exit 77; }
fi
mkdir -m 755 "$work/base" "$work/stubs" "$work/sudo" "$work/state"
chmod 755 "$work"
chmod 777 "$work/state"
for tool in bash basename grep id cat; do ln -s "$(command -v "$tool")" "$work/base/$tool"; done
# The stand-ins log what they were asked, and by whom; dpkg-query knows the packages in
# state/installed; sudo runs its command as the same user, unless state/refused exists.
cat >"$work/stubs/dpkg-query" <<STUB
#!/bin/bash
pkg=\${@: -1}
grep -qx "\$pkg" "$work/state/installed" && printf 'install ok installed' || exit 1
STUB
cat >"$work/stubs/apt-get" <<STUB
#!/bin/bash
echo "\$(id -un) apt-get \$*" >>"$work/state/log"
STUB
cat >"$work/sudo/sudo" <<STUB
#!/bin/bash
echo "sudo \$*" >>"$work/state/log"
[ ! -e "$work/state/refused" ] || exit 1
exec "\$@"
STUB
cat >"$work/driver.sh" <<STUB
#!/bin/bash
set -euo pipefail
source "$deps"
install_missing cmake xclip tmux
echo "went on to build"
STUB
chmod 755 "$work"/stubs/* "$work"/sudo/* "$work/driver.sh"
as_user() { if [ -n "$user" ]; then runuser -u "$user" -- "$@"; else "$@"; fi; }
me=$(as_user id -un)

# Runs the driver as the user; args: the PATH's extra folder (sudo's or none), the packages
# installed. Sets status, out, err and log.
drive() {
  printf '%s\n' $2 >"$work/state/installed"
  : >"$work/state/log"
  chmod 666 "$work/state/log"
  status=0
  as_user env -i PATH="$work/stubs:$work/base${1:+:$1}" HOME=/ bash "$work/driver.sh" \
    >"$work/out" 2>"$work/err" </dev/null || status=$?
  out=$(cat "$work/out") err=$(cat "$work/err") log=$(cat "$work/state/log")
}
su_command="su -c 'apt-get update && apt-get install -y --no-install-recommends xclip tmux'"

drive "" "cmake xclip tmux"
[ "$status" = 0 ] && [ "$out" = "went on to build" ] && [ -z "$err$log" ] &&
  pass "nothing missing: nothing installed, nothing said" || fail "nothing missing: $status '$out' '$err' '$log'"

drive "" cmake
[ "$status" = 1 ] && [ -z "$out$log" ] && grep -qxF "  $su_command" <<<"$err" &&
  grep -qF "missing packages: xclip tmux" <<<"$err" &&
  pass "no sudo: stops at once with the command to run" ||
  fail "no sudo: $status '$out' '$err' '$log'"

drive "$work/sudo" cmake
want_log="sudo apt-get update -qq
$me apt-get update -qq
sudo apt-get install -y --no-install-recommends xclip tmux
$me apt-get install -y --no-install-recommends xclip tmux"
[ "$status" = 0 ] && [ "$log" = "$want_log" ] && [ "$(tail -n 1 <<<"$out")" = "went on to build" ] &&
  grep -qF "missing here: xclip tmux" <<<"$out" && grep -qF "with sudo" <<<"$out" &&
  pass "sudo: says what it installs and why, installs through it, goes on" ||
  fail "sudo: $status '$out' '$err' '$log'"

touch "$work/state/refused"
drive "$work/sudo" cmake
[ "$status" = 1 ] && ! grep -q "went on" <<<"$out" && grep -qxF "  $su_command" <<<"$err" &&
  [ "$log" = "sudo apt-get update -qq" ] && pass "sudo refused: stops with the command to run" ||
  fail "sudo refused: $status '$out' '$err' '$log'"
rm "$work/state/refused"

if [ -n "$user" ]; then  # root itself: apt-get, no sudo
  user=
  drive "$work/sudo" "cmake xclip"
  [ "$status" = 0 ] && [ "$log" = "root apt-get update -qq
root apt-get install -y --no-install-recommends tmux -qq" ] && grep -q "went on" <<<"$out" &&
    pass "root: apt-get itself" || fail "root: $status '$out' '$err' '$log'"
fi
finish
