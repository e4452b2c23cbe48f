# The Windows platform's file read, cross-built, against real files under Wine.
source "$(dirname "$0")/lib.sh"
run_gtest "$exe"
