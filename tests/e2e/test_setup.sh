# The set-up for a user who is not root (a user made for the tests; as that user, or as the
# user who runs it when not root), with stand-ins for dpkg-query, apt-get and sudo on a PATH of
# their own: with nothing missing it installs nothing; with packages missing it installs them
# through sudo, naming each and what it is for, as quietly as root does, and otherwise stops at
# once with the command to run, before anything after it (a build) runs. As root, apt-get
# itself. And the scripts' own lists: every package they install has its purpose, and the test
# command installs up front whatever its steps would.
source "$(dirname "$0")/lib.sh"
top=$(cd "$(dirname "$0")/../.." && pwd)
user=
if [ "$(id -u)" = 0 ]; then
  user=mdtest
  # (Another test may make it at the same moment.)
  id "$user" >/dev/null 2>&1 || useradd --system --create-home "$user" 2>/dev/null || id "$user" >/dev/null
  command -v runuser >/dev/null || { echo "runuser not installed: skipped"; exit 77; }
fi
mkdir -m 755 "$work/base" "$work/stubs" "$work/sudo" "$work/state"
chmod 755 "$work"
# The user may not read the clone (one in root's home): it gets a copy of the set-up, and runs
# where it can.
deps=$work/deps.sh
install -m 644 "$top/scripts/deps.sh" "$deps"
cd "$work"
chmod 777 "$work/state"
for tool in bash basename grep id cat; do ln -s "$(command -v "$tool")" "$work/base/$tool"; done
# The stand-ins log what they were asked, and by whom; dpkg-query knows the packages in
# state/installed; sudo runs its command as the same user, unless state/refused exists.
cat >"$work/stubs/dpkg-query" <<STUB
#!/bin/bash
pkg=\${@: -1}
grep -qx "\$pkg" "$work/state/installed" && printf 'install ok installed' || exit 1
STUB
# apt-get talks as the real one does, on standard output (dpkg's lines of an install even with
# -qq): none of it may reach the user.
cat >"$work/stubs/apt-get" <<STUB
#!/bin/bash
echo "\$(id -un) apt-get \$*" >>"$work/state/log"
case " \$* " in
  *" install "*) echo "Unpacking \$*" ;;
  *" -qq "*) ;;
  *) echo "Hit:1 \$*" ;;
esac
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
# shellcheck disable=SC2086  # the packages, one word each
install_missing \${WANT:-cmake xclip tmux}
echo "went on to build"
STUB
chmod 755 "$work"/stubs/* "$work"/sudo/* "$work/driver.sh"
as_user() { if [ -n "$user" ]; then runuser -u "$user" -- "$@"; else "$@"; fi; }
me=$(as_user id -un)

# Runs the driver as the user; args: the PATH's extra folder (sudo's or none), the packages
# installed, and those it needs when not cmake, xclip and tmux. Sets status, out, err and log.
drive() {
  # shellcheck disable=SC2086  # the packages, one word each
  printf '%s\n' $2 >"$work/state/installed"
  : >"$work/state/log"
  chmod 666 "$work/state/log"
  status=0
  as_user env -i PATH="$work/stubs:$work/base${1:+:$1}" HOME=/ WANT="${3-}" bash "$work/driver.sh" \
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

# A Node.js of its own (npm on the PATH, not Debian's packages): neither nodejs nor npm is
# installed over it, which apt refuses as a conflict. Without one, both are.
ln -s "$work/base/id" "$work/stubs/npm"
drive "" cmake "cmake nodejs npm"
rm "$work/stubs/npm"
[ "$status" = 0 ] && [ "$out" = "went on to build" ] && [ -z "$err$log" ] &&
  pass "npm of a Node.js of its own: kept" || fail "npm of its own: $status '$out' '$err' '$log'"
drive "" cmake "cmake nodejs npm"
[ "$status" = 1 ] && grep -qF "missing packages: nodejs npm" <<<"$err" &&
  pass "no npm: nodejs and npm asked for" || fail "no npm: $status '$out' '$err' '$log'"

# Returns whether the output is what a user sees: a line naming what happens, a line for each
# package given, with what it is for, then the build's own line, and nothing of apt's.
said_each() {
  local lines pkg
  mapfile -t lines <<<"$out"
  ((${#lines[@]} == $# + 2)) && [[ ${lines[0]} == *"missing here; installing them"* ]] &&
    [ "${lines[-1]}" = "went on to build" ] || return 1
  for pkg; do
    grep -qE "^  $pkg +[a-zA-Z]" <<<"$out" && ! grep -qE "^  $pkg +needed by" <<<"$out" || return 1
  done
}
lock=-o\ DPkg::Lock::Timeout=600

drive "$work/sudo" cmake
want_log="sudo apt-get $lock update -qq
$me apt-get $lock update -qq
sudo apt-get install -y --no-install-recommends xclip tmux $lock -qq
$me apt-get install -y --no-install-recommends xclip tmux $lock -qq"
[ "$status" = 0 ] && [ "$log" = "$want_log" ] && said_each xclip tmux &&
  grep -qF "with sudo" <<<"$out" &&
  pass "sudo: names each package and its use, installs through it as quietly as root, goes on" ||
  fail "sudo: $status '$out' '$err' '$log'"

touch "$work/state/refused"
drive "$work/sudo" cmake
[ "$status" = 1 ] && ! grep -q "went on" <<<"$out" && grep -qxF "  $su_command" <<<"$err" &&
  [ "$log" = "sudo apt-get $lock update -qq" ] &&
  pass "sudo refused: stops with the command to run" ||
  fail "sudo refused: $status '$out' '$err' '$log'"
rm "$work/state/refused"

if [ -n "$user" ]; then  # root itself: apt-get, no sudo
  user=
  drive "$work/sudo" "cmake xclip"
  [ "$status" = 0 ] && [ "$log" = "root apt-get $lock update -qq
root apt-get install -y --no-install-recommends tmux $lock -qq" ] && said_each tmux &&
    pass "root: apt-get itself, naming each package and its use" ||
    fail "root: $status '$out' '$err' '$log'"
fi

# The scripts' lists. Prints the packages that a script's install_missing calls name.
installs_of() {
  sed -e ':a' -e '/\\$/{N;s/\\\n//;ba' -e '}' "$1" | grep -v '^ *#' |
    sed -n 's/^.*install_missing \([^;&|)]*\).*$/\1/p' | tr -s ' ' '\n' |
    grep -xE '[a-z0-9][a-z0-9.+-]+' || true
}
cd "$top"
mapfile -t scripts < <(git ls-files '*.sh' 2>/dev/null || find scripts tests -name '*.sh')
# shellcheck source=../../scripts/deps.sh  # (a copy of it)
source "$deps"
unknown=$(for script in "${scripts[@]}"; do
  for pkg in $(installs_of "$script"); do
    [ "$(package_purpose "$pkg")" != "needed by this script" ] || echo "$script: $pkg"
  done
done)
[ -n "${scripts[*]}" ] && [ -z "$unknown" ] &&
  pass "every package a script installs has its purpose" ||
  fail "no purpose for: ${unknown//$'\n'/, }"

# The scripts the test command runs, and those they run, named by their paths.
reached=(scripts/test.sh)
for ((i = 0; i < ${#reached[@]}; i++)); do
  for script in $(grep -oE '(scripts|tests)/[A-Za-z0-9_/.-]+\.sh' "${reached[i]}" || true); do
    [[ " ${reached[*]} " == *" $script "* ]] || [ ! -f "$script" ] || reached+=("$script")
  done
done
first=" $(installs_of scripts/test.sh | tr '\n' ' ')"
late=$(for script in "${reached[@]:1}"; do
  for pkg in $(installs_of "$script"); do [[ $first == *" $pkg "* ]] || echo "$script: $pkg"; done
done)
((${#reached[@]} > 5)) && [ -z "$late" ] &&
  pass "the test command installs first what its ${#reached[@]} scripts install" ||
  fail "the test command's steps install on their own: ${late//$'\n'/, }"
finish
