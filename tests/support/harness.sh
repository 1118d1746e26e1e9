# Pass and fail bookkeeping for the shell tests, sourced by each:
#   source "$(dirname "$0")/../support/harness.sh"
# Each check calls pass or fail; the script ends with summary, whose status
# is the script's. The closing line is the one test runners read.

failures=0
passes=0
pass() { passes=$((passes + 1)); echo "ok: $*"; }
fail() { failures=$((failures + 1)); echo "FAIL: $*"; }

# The counts; status 0 when nothing failed.
summary() {
  echo "$passes passed, $failures failed"
  ((failures == 0))
}

# A failure after which nothing more can be checked: the test ends here.
fatal() {
  fail "$@"
  summary
  exit 1
}

# Ends the test unless every tool named is on the PATH.
require() {
  local tool
  for tool; do
    command -v "$tool" >/dev/null || fatal "$tool is missing (scripts/setup.sh installs it)"
  done
}
