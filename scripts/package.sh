#!/usr/bin/env bash
# Makes both packages and their checksums, side by side in build/packages as a release
# publishes them: mdimage_<version>_amd64.deb, mdimage-<version>-windows-x64.zip and
# SHA256SUMS (what `sha256sum -c SHA256SUMS` checks).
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
  rm -rf "build/$preset/packages"  # no package of an earlier version left beside the new one
  (cd "build/$preset" && cpack >cpack.log 2>&1) || { cat "build/$preset/cpack.log" >&2; exit 1; }
done
out=build/packages
rm -rf "$out"
mkdir -p "$out"
cp build/release/packages/*.deb build/windows/packages/*.zip "$out/"
(cd "$out" && sha256sum -- *.deb *.zip >SHA256SUMS)
ls -1 "$out"/*
