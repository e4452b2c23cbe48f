# Installs the Debian packages named in the arguments that are not installed yet: as root
# directly, as any other user through sudo, first naming each one and what it is for. Where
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
    # A Node.js from elsewhere (NodeSource's package) brings its own npm, which Debian's
    # nodejs and npm would conflict with.
    [[ $pkg != nodejs && $pkg != npm ]] || ! command -v npm >/dev/null || continue
    grep -q 'install ok installed' <<<"$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" ||
      missing+=("$pkg")
  done
  ((${#missing[@]})) || return 0
  local install=(apt-get install -y --no-install-recommends "${missing[@]}")
  # apt waits for another install to end (unattended upgrades on a fresh system) instead of
  # failing on its lock; its own lines go, its errors stay.
  local wait=(-o DPkg::Lock::Timeout=600)
  if [ "$(id -u)" = 0 ]; then
    describe_missing "$me" "installing them" "${missing[@]}"
    apt-get "${wait[@]}" update -qq &&
      DEBIAN_FRONTEND=noninteractive "${install[@]}" "${wait[@]}" -qq >/dev/null && return 0
  elif command -v sudo >/dev/null; then
    describe_missing "$me" "installing them with sudo (it may ask for your password)" \
      "${missing[@]}"
    sudo apt-get "${wait[@]}" update -qq &&
      sudo "${install[@]}" "${wait[@]}" -qq >/dev/null && return 0
  fi
  local command="apt-get update && ${install[*]}"
  [ "$(id -u)" = 0 ] || command="su -c '$command'"
  echo "$me: missing packages: ${missing[*]}. Install them as root, then run this again:" >&2
  echo "  $command" >&2
  exit 1
}

# Prints what is about to happen and a line for each package: its name and what it is for.
# Args: the script's name, what it does now, the packages.
describe_missing() {
  local me=$1 doing=$2 pkg
  shift 2
  echo "$me: this needs $# Debian package(s) that are missing here; $doing:"
  for pkg in "$@"; do printf '  %-28s %s\n' "$pkg" "$(package_purpose "$pkg")"; done
}

# Prints what a package that the scripts install is for, in a few words.
package_purpose() {
  case $1 in
    cmake) echo "configures the build" ;;
    make) echo "runs the build" ;;
    g++) echo "the C++ compiler" ;;
    ccache) echo "compiles a second build of the same sources from the first one's cache" ;;
    clang) echo "the compiler of the fuzz targets and the 64-bit ARM and macOS checks" ;;
    libclang-rt-14-dev) echo "clang's sanitizers and libFuzzer, for the fuzz targets" ;;
    clang-tidy) echo "the static analysis of the tool's sources" ;;
    libgtest-dev | googletest) echo "GoogleTest, for the unit tests" ;;
    libbenchmark-dev) echo "Google Benchmark, for the benchmarks" ;;
    g++-mingw-w64-x86-64-posix) echo "cross-compiles the Windows .exe" ;;
    g++-aarch64-linux-gnu) echo "cross-compiles for 64-bit ARM Linux" ;;
    qemu-user) echo "runs the 64-bit ARM build's tests on this processor" ;;
    wine | wine64) echo "runs the Windows .exe and its tests here" ;;
    xvfb) echo "a virtual X display, for the clipboard tests and Wine" ;;
    xclip) echo "the X clipboard: the tool hands its text to it there" ;;
    xsel) echo "the X clipboard's other helper, the tool's second choice" ;;
    wl-clipboard) echo "the Wayland clipboard: the tool hands its text to wl-copy there" ;;
    sway) echo "a headless Wayland compositor, for the Wayland clipboard tests" ;;
    libx11-6 | libxfixes3) echo "X libraries the tests' clipboard watcher loads" ;;
    tmux) echo "a real console for the tests to type at and read" ;;
    xterm) echo "the terminal window the console picture is taken in" ;;
    xdotool) echo "types into the window the console picture is taken of" ;;
    fonts-noto-cjk) echo "a Chinese font, for the console picture" ;;
    fonts-dejavu-core) echo "a Latin font, for the pictures" ;;
    imagemagick) echo "makes and crops the pictures" ;;
    librsvg2-bin) echo "draws the icon from its SVG" ;;
    icoutils) echo "packs the icon into the Windows .ico and reads it back" ;;
    python3) echo "runs the test drivers" ;;
    procps) echo "process tools (ps, pkill), for looking into a test's processes" ;;
    dpkg-dev | binutils) echo "builds and inspects the Debian package" ;;
    lintian) echo "checks the Debian package" ;;
    unzip) echo "unpacks the Windows zip to check it" ;;
    chromium) echo "a headless browser, to see where the snippet shows as a picture" ;;
    python3-markdown | cmark | cmark-gfm | pandoc)
      echo "a Markdown renderer to try the snippet in" ;;
    libheif1) echo "reads HEIF and AVIF pictures, for the renderers' table" ;;
    nodejs | npm) echo "runs the linter of the hosted CI's workflows (actionlint)" ;;
    shellcheck) echo "checks every shell script" ;;
    *) echo "needed by this script" ;;
  esac
}
