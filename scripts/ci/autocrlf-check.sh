#!/usr/bin/env bash
# What a Windows host's checkout makes of the repository: git there converts text files to CR LF
# (core.autocrlf=true) unless .gitattributes says otherwise. A clone of HEAD made so must hold
# every tracked file byte for byte as the repository does, and its own scripts must run as the
# Windows job runs them: its tests/wine/test_session.sh starts its scripts/ci/session.sh, under
# Wine here, with the Windows build's mdimage.exe and clipread.exe.
# Usage: scripts/ci/autocrlf-check.sh   (after the windows preset's build; checks HEAD, not
# uncommitted changes)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
git -C "$top" rev-parse --verify -q HEAD >/dev/null || { echo "not a git clone: skipped"; exit 0; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
clone=$scratch/mdimage
git clone -q --no-hardlinks -c core.autocrlf=true "$top" "$clone"
cd "$clone"

# Each tracked file as checked out, against its bytes in the repository.
changed=0
while IFS= read -r -d '' file; do
  cmp -s <(git cat-file blob "HEAD:$file") "$file" && continue
  echo "changed on checkout: $file" >&2
  changed=$((changed + 1))
done < <(git ls-files -z)
if ((changed)); then
  echo "FAIL: a core.autocrlf=true clone changed $changed of $(git ls-files | wc -l) files" >&2
else
  echo "ok: a core.autocrlf=true clone holds every file as the repository does"
fi

status=0
bash tests/wine/test_session.sh "$top/build/windows/mdimage.exe" "$top/build/windows/tests" ||
  status=$?
if ((status == 0)); then echo "ok: its session script runs under Wine"; else
  echo "FAIL: its session under Wine" >&2
fi
((changed == 0 && status == 0))
