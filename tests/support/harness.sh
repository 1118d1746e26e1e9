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

# For the tests that run the program over a tree of photos: the caller sets
# `pristine` (the photos as made), `tree` (where every run works, so that the
# paths they print agree) and `exe` (the program under test).
fresh_tree() { rm -rf "$tree" && cp -a "$pristine" "$tree"; }
fresh_exe() { # fresh_exe DIR: a copy of the program with a settings file of its own
  rm -rf "$1" && mkdir -p "$1" && cp "$exe" "$1/plorix"
}
snapshot() { # snapshot OUT: every file of the tree with its checksum
  (cd "$tree" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$1"
}
