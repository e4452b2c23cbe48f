#!/usr/bin/env bash
# Makes both packages: build/release/packages/mdimage_<version>_amd64.deb and
# build/windows/packages/mdimage-<version>-windows-x64.zip.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
source scripts/deps.sh
install_missing cmake g++ make dpkg-dev binutils unzip lintian librsvg2-bin icoutils g++-mingw-w64-x86-64-posix libgtest-dev libbenchmark-dev
for preset in release windows; do
  cmake --preset "$preset" >/dev/null
  targets=(mdimage)
  [ "$preset" = release ] && targets+=(mdimage_docs)
  cmake --build --preset "$preset" --target "${targets[@]}" -j "$(nproc)" >/dev/null
  (cd "build/$preset" && cpack >cpack.log 2>&1) || { cat "build/$preset/cpack.log" >&2; exit 1; }
done
ls -1 build/release/packages/*.deb build/windows/packages/*.zip
