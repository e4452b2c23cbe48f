#!/usr/bin/env bash
# What the macOS host's Apple clang (arm64, -Werror) would reject, found on Linux: the whole
# project, its tests too, built by clang for 64-bit ARM Linux with the project's warning flags
# and -Werror (build/clang-arm64); then each of its sources with a branch for Linux or macOS read
# again by clang as macOS on arm64 sees it (no __linux__, __APPLE__ defined), on Linux's
# headers: the few macOS names its branches use are mapped onto their Linux twins.
# Usage: scripts/ci/clang-check.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
source scripts/deps.sh
install_missing cmake make clang g++-aarch64-linux-gnu googletest qemu-user python3

build=build/clang-arm64
cmake -S . -B "$build" --toolchain cmake/aarch64-linux-clang.cmake -DCMAKE_BUILD_TYPE=Release \
  -DMDIMAGE_WERROR=ON -DMDIMAGE_TESTS=ON -DMDIMAGE_BENCH=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  >/dev/null
cmake --build "$build" -j "$(nproc)"
echo "ok: clang, aarch64, -Werror: built"

# Prepended to each source: macOS's view. GoogleTest is read first, as Linux's (its own macOS
# branch wants Apple's SDK headers); the tests' own branches then see macOS.
shim=$(mktemp --suffix=.h)
trap 'rm -f "$shim"' EXIT
cat >"$shim" <<'SHIM'
#if __has_include(<gtest/gtest.h>) && defined(MDIMAGE_SHIM_TEST)
#include <gtest/gtest.h>
#endif
#undef __linux__
#undef __linux
#undef linux
#undef __gnu_linux__
#define __APPLE__ 1
#define __MACH__ 1
#define st_mtimespec st_mtim
#define POSIX_SPAWN_CLOEXEC_DEFAULT 0x4000
SHIM
python3 - "$build/compile_commands.json" "$shim" <<'PY'
import json, re, shlex, subprocess, sys
commands, shim = sys.argv[1], sys.argv[2]
seen, failed, read = set(), 0, 0
for entry in json.load(open(commands)):
    source = entry["file"]
    if "/googletest/" in source or source in seen:
        continue
    seen.add(source)
    args = shlex.split(entry["command"])
    del args[args.index("-o"):args.index("-o") + 2]
    args.remove("-c")
    # A file without branches of its own reads the same as in the build above.
    if not re.search(r"__linux__|__APPLE__", open(source).read()):
        continue
    read += 1
    test = ["-DMDIMAGE_SHIM_TEST"] if "/tests/" in source else []
    run = subprocess.run(args + test + ["-fsyntax-only", "-include", shim], cwd=entry["directory"],
                         capture_output=True, text=True)
    if run.returncode or run.stderr:
        failed += 1
        print(f"FAIL: {source} as macOS:\n{run.stderr}", file=sys.stderr)
print(f"ok: {read} sources read as macOS" if not failed else "")
sys.exit(1 if failed else 0)
PY
