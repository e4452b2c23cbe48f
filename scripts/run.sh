#!/usr/bin/env bash
# Installs what the build needs, builds the release preset and starts the tool.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/scripts/deps.sh"
if [ "$(uname)" = Linux ]; then install_missing cmake g++ make xclip; fi
cmake --preset release -S "$top" -DMDIMAGE_TESTS=OFF -DMDIMAGE_BENCH=OFF >/dev/null
cmake --build "$top/build/release" --target mdimage -j >/dev/null
exec "$top/build/release/mdimage"
