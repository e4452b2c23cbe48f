#!/usr/bin/env bash
# Makes what a release publishes, in build/packages: both packages and their SHA256SUMS
# (scripts/package.sh), checked as a user gets them (tests/package/check.sh), and
# release-notes.md, the newest entry of the Windows users' changelog (res/changelog-windows.txt)
# in Chinese, then in English. Given a tag, as the release workflow gives it, it refuses one
# that is not v<the project's version>.
# Usage: scripts/ci/release.sh [tag]
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
source scripts/deps.sh
# What the package check runs: Wine for the .exe, Xvfb for Wine, lintian for the .deb.
install_missing xvfb wine wine64 lintian unzip binutils icoutils python3 procps
version=$(sed -n 's/^project(mdimage VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if (($#)) && [ "$1" != "v$version" ]; then
  echo "tag $1 is not v$version, the version in CMakeLists.txt: not released" >&2
  exit 1
fi

# The notes: each language's section of the newest version, from its heading to the next's.
changes=res/changelog-windows.txt
newest=$(grep -m1 -E '^[0-9]+\.[0-9]+\.[0-9]+' "$changes" | grep -oE '^[0-9.]*[0-9]')
if [ "$newest" != "$version" ]; then
  echo "the newest entry of $changes is $newest, not $version" >&2
  exit 1
fi
section() {  # the lines of the newest version's entry after the language's heading $1
  awk -v head="$1" '
    index($0, head) == 1 { inside = 1; next }
    inside && /^[0-9]+\.[0-9]+\.[0-9]+/ { if (seen++) exit; next }
    inside && /^========/ { exit }
    inside && seen' "$changes"
}
# One line per item: the changelog wraps its items, and the release page's Markdown may keep
# those breaks, splitting a Chinese sentence. A wrapped line joins its item with no space
# between two Chinese characters or marks, with one elsewhere.
one_per_item() {
  python3 -c '
import sys
out = []
for line in sys.stdin.read().splitlines():
    if line.startswith("  ") and out and out[-1].startswith("- "):
        more = line.strip()
        out[-1] += ("" if min(ord(out[-1][-1]), ord(more[0])) > 0x2000 else " ") + more
    else:
        out.append(line)
print("\n".join(out))'
}
notes=$(mktemp)
trap 'rm -f "$notes"' EXIT
{
  echo "Windows: mdimage-$version-windows-x64.zip (unpack it, open README-Windows.txt)."
  echo "Debian, Ubuntu: mdimage_${version}_amd64.deb. Check a download against SHA256SUMS."
  echo
  echo "## $version 更新"
  section '======== 中文'
  echo
  echo "## What changed in $version"
  section '======== English'
} | one_per_item >"$notes"
[ "$(grep -c '^- ' "$notes")" -ge 2 ] || { echo "no changes found for $version" >&2; exit 1; }
! grep -n '^ ' "$notes" >&2 || { echo "the notes hold a wrapped line (above)" >&2; exit 1; }

scripts/package.sh
bash tests/package/check.sh
cp "$notes" build/packages/release-notes.md
echo "release notes: build/packages/release-notes.md"
