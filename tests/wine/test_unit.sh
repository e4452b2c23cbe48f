# The unit tests, cross-built, on Windows (Wine).
source "$(dirname "$0")/lib.sh"
run_gtest "$exe"
