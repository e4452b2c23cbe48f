# The packages as a user gets them: the .deb unpacked into a scratch root and its mdimage run
# through a pipe; the ZIP unpacked and its mdimage.exe run under Wine the same way; one version
# in the package, the .exe's version resource and the project.
# Usage: tests/package/check.sh   (after scripts/package.sh)
top=$(cd "$(dirname "$0")/../.." && pwd)
source "$top/tests/e2e/lib.sh" "$top/build/release/mdimage"
version=$(sed -n 's/^project(mdimage VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
deb=$(ls "$top"/build/release/packages/mdimage_*_amd64.deb)
zip=$(ls "$top"/build/windows/packages/mdimage-*-windows-x64.zip)

dpkg -x "$deb" "$work/root"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] && pass "deb version $version" || fail "deb version"
dpkg-deb -f "$deb" Recommends | grep -q 'xclip | xsel | wl-clipboard' && pass "deb recommends a helper" ||
  fail "deb recommends"
[ -f "$work/root/usr/share/doc/mdimage/README.md" ] && [ -f "$work/root/usr/share/doc/mdimage/copyright" ] &&
  pass "deb docs" || fail "deb docs"
printf 'missing\n' | env -u DISPLAY -u WAYLAND_DISPLAY "$work/root/usr/bin/mdimage" >"$work/out"
expect_transcript "installed mdimage runs" "$work/out" "$failed"

mkdir "$work/zip"
(cd "$work/zip" && unzip -q "$zip")
exe_path=$(ls "$work"/zip/mdimage-*/mdimage.exe)
[ -f "$(dirname "$exe_path")/README.md" ] && pass "zip holds the README beside the .exe" || fail "zip README"
strings -el "$exe_path" | grep -qx "$version" && pass ".exe version resource $version" ||
  fail ".exe version resource"
if command -v wine >/dev/null; then
  start_x
  export WINEDEBUG=-all WINEPREFIX=$work/wineprefix WINEDLLOVERRIDES="mscoree,mshtml="
  wineboot --init >/dev/null 2>&1
  cleanup_steps+=("wineserver -k")
  printf 'missing\r\n' | wine "$exe_path" >"$work/out"
  expect_transcript "unpacked mdimage.exe runs under Wine" "$work/out" "$failed"
fi
finish
