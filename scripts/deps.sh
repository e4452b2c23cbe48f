# Installs the Debian packages named in the arguments that are not installed yet: as root
# directly, as any other user through sudo (saying first what it installs and why). Where
# neither can, it stops the calling script at once with the command to run: a build that went
# on would only fail later for the missing package.
install_missing() {
  local missing=() pkg me
  me=$(basename "$0")
  if ! command -v dpkg-query >/dev/null; then
    echo "$me: no dpkg-query: can't check for the packages this needs ($*); going on" >&2
    return 0
  fi
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$pkg")
  done
  ((${#missing[@]})) || return 0
  local install=(apt-get install -y --no-install-recommends "${missing[@]}")
  if [ "$(id -u)" = 0 ]; then
    echo "$me: installing ${missing[*]}"
    apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive "${install[@]}" -qq >/dev/null && return 0
  elif command -v sudo >/dev/null; then
    echo "$me: this needs Debian packages that are missing here: ${missing[*]}"
    echo "$me: installing them with sudo (it may ask for your password): sudo ${install[*]}"
    sudo apt-get update -qq && sudo "${install[@]}" && return 0
  fi
  local command="apt-get update && ${install[*]}"
  [ "$(id -u)" = 0 ] || command="su -c '$command'"
  echo "$me: missing packages: ${missing[*]}. Install them as root, then run this again:" >&2
  echo "  $command" >&2
  exit 1
}
