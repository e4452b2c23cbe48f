#!/usr/bin/env bash
# Cross-builds the Windows preset with its tests and gathers what the Windows host runs in
# hosted CI into build/windows/host: mdimage.exe, the unit and platform tests, clipread.exe.
# Usage: scripts/ci/windows-build.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
source scripts/deps.sh
install_missing cmake make g++-mingw-w64-x86-64-posix googletest librsvg2-bin icoutils
cmake --preset windows -DMDIMAGE_TESTS=ON >/dev/null
cmake --build --preset windows -j "$(nproc)"
rm -rf build/windows/host
mkdir build/windows/host
cp build/windows/mdimage.exe build/windows/tests/{unit_tests,windows_tests,clipread}.exe build/windows/host/
