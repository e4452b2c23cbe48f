#!/usr/bin/env bash
# The session the Windows host runs in hosted CI (scripts/ci/session.sh), here under Wine: the
# same script, started by its own first line as there, the same mdimage.exe and clipread.exe.
# Usage: tests/wine/test_session.sh build/windows/mdimage.exe build/windows/tests
source "$(dirname "$0")/lib.sh"
if WRAP=wine "$(dirname "$0")/../../scripts/ci/session.sh" "$exe" "$helpers/clipread.exe"; then
  pass "host session"
else
  fail "host session"
fi
finish
