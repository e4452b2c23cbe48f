#!/usr/bin/env bash
# A dry run of the hosted workflows' jobs, step by step, as far as this machine goes: each job
# in a fresh clone of HEAD, under an empty environment as a bare debian:12 container gives (no
# locale, no TERM, no USER), the Windows job's clone checked out as a Windows host does
# (core.autocrlf=true) and its .exe files run under Wine. What only a hosted runner can do
# (Homebrew, pbcopy, real Windows, the upload, `gh release create`) is named, not run.
# Usage: scripts/ci/dry-run.sh [job...]   jobs: linux windows-build windows macos packages
#   publish (default: all, in that order; windows needs windows-build, publish needs packages)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
git -C "$top" rev-parse --verify -q HEAD >/dev/null || { echo "not a git clone" >&2; exit 2; }
jobs=("$@")
((${#jobs[@]})) || jobs=(linux windows-build windows macos packages publish)
runs=$(mktemp -d)
trap 'rm -rf "$runs"' EXIT
version=$(sed -n 's/^project(mdimage VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
failed=()

# Runs a step's command in the job's clone with an empty environment; args: clone, command...
bare() {
  local clone=$1
  shift
  (cd "$clone" && env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="${HOME:-/root}" "$@")
}
# Runs a step, reporting it; args: job, step's name, clone, command...
run() {
  local job=$1 name=$2
  shift 2
  echo "== $job: $name"
  if bare "$@"; then echo "== $job: $name: ok"; else
    echo "== $job: $name: FAILED" >&2
    failed+=("$job: $name")
  fi
}
hosted() { echo "== $1: $2: only on the hosted runner"; }
clone() {  # a fresh clone of HEAD for the job named first, extra git options after
  local dir=$runs/$1
  shift
  git clone -q --no-hardlinks "$@" "$top" "$dir"
  echo "$dir"
}

for job in "${jobs[@]}"; do
  case $job in
    linux)
      dir=$(clone linux)
      hosted linux "actions/checkout"
      run linux "Test command" "$dir" scripts/test.sh ;;
    windows-build)
      dir=$(clone windows-build)
      run windows-build "Cross-build mdimage.exe and its tests" "$dir" scripts/ci/windows-build.sh
      run windows-build "upload-artifact (the files are there)" "$dir" \
        stat -c '%n %s bytes' build/windows/host/{mdimage,unit_tests,windows_tests,clipread}.exe ;;
    windows)
      built=$runs/windows-build
      dir=$(clone windows -c core.autocrlf=true)
      mkdir -p "$dir/build/windows"
      cp -r "$built/build/windows/host" "$dir/build/windows/host"  # download-artifact
      # Wine needs an X server and a prefix: the test scripts make both, then run the same .exe.
      helpers=$built/build/windows/tests
      run windows "Unit tests (under Wine)" "$dir" bash tests/wine/test_unit.sh \
        build/windows/host/unit_tests.exe "$helpers"
      run windows "Platform tests (under Wine)" "$dir" bash tests/wine/test_platform.sh \
        build/windows/host/windows_tests.exe "$helpers"
      run windows "Piped session, clipboard read back (under Wine)" "$dir" \
        bash tests/wine/test_session.sh build/windows/host/mdimage.exe "$helpers" ;;
    macos)
      dir=$(clone macos)
      hosted macos "brew install googletest"
      run macos "Build (as clang for arm64 at -Werror, macOS branches read)" "$dir" \
        scripts/ci/clang-check.sh
      run macos "(the Linux release build, for its tests)" "$dir" bash -c "cmake --preset release \
        -DMDIMAGE_TESTS=ON -DMDIMAGE_BENCH=OFF && cmake --build --preset release -j $(nproc)"
      run macos "Unit and platform tests (Linux's, as there)" "$dir" \
        ctest --preset release -E '^e2e\.'
      hosted macos "Piped session with pbcopy and pbpaste" ;;
    packages)
      dir=$(clone packages)
      run packages "A tag that is not the version is refused" "$dir" bash -c \
        '! scripts/ci/release.sh v0.0.0-not-this'
      run packages "Packages, sums, checks and notes" "$dir" scripts/ci/release.sh "v$version" ;;
    publish)
      dir=$runs/packages/build/packages  # download-artifact
      run publish "sha256sum -c SHA256SUMS" "$dir" sha256sum -c SHA256SUMS
      run publish "what gh release create is given is there" "$dir" bash -c \
        'ls ./*.zip ./*.deb SHA256SUMS release-notes.md >/dev/null'
      hosted publish "gh release create v$version --notes-file release-notes.md ..." ;;
    *) echo "unknown job: $job" >&2; exit 2 ;;
  esac
done
if ((${#failed[@]})); then
  printf 'failed: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "== every step that runs here passed"
