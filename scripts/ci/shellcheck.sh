#!/usr/bin/env bash
# Every shell script of the project, checked: ShellCheck (Debian's package) finds nothing, with
# the settings and project-wide exceptions of .shellcheckrc (each exception elsewhere stands, with
# its reason, where it applies); and no command's output goes through a pipe into grep -q, which
# quits at its match: the command, still writing, then dies of SIGPIPE, and under pipefail the
# check fails at random. (Read the output whole first: grep -q ... <<<"$(command)".)
# Usage: scripts/ci/shellcheck.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
source scripts/deps.sh
install_missing shellcheck

# The scripts: every file named *.sh, and every other one whose first line starts a shell.
if git rev-parse --verify -q HEAD >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -co --exclude-standard)
else
  mapfile -t files < <(find . -path ./build -prune -o -type f -print | sed 's|^\./||')
fi
scripts=()
for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  if [[ $file == *.sh ]] || [ -n "$(sed -n '1{/^#!.*[/ ]\(ba\)\{0,1\}sh$/p;q}' "$file")" ]; then
    scripts+=("$file")
  fi
done
((${#scripts[@]})) || { echo "FAIL: no scripts found" >&2; exit 1; }

failures=0
if shellcheck -f gcc "${scripts[@]}"; then echo "ok: ShellCheck: ${#scripts[@]} scripts clean"; else
  echo "FAIL: ShellCheck" >&2
  failures=$((failures + 1))
fi
# A pipe into grep with -q among its options (not in a comment).
piped='^[^#]*\|[[:space:]]*grep([[:space:]]+[^|]*)?[[:space:]]-[a-zA-Z]*q'
if grep -nE "$piped" "${scripts[@]}" >&2; then
  echo "FAIL: output piped into grep -q (above)" >&2
  failures=$((failures + 1))
else
  echo "ok: no output piped into grep -q"
fi
((failures == 0))
