# shellcheck shell=bash
# The one rule for what this machine cannot run, for want of a tool or a
# right, as the shell tests and scripts follow it (cannot_run_here.h is the
# C++ tests'): outside CI it is skipped, and in CI, where everything must
# run, it fails. Sourced by run-all.sh, static-checks.sh and the tests that
# are scripts.

ci_rule=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/cmake/ci.cmake

# Whether this is CI: CTest tells its tests what the build tree was
# configured with (BMP2PLANES_CI); a script run on its own asks the rule.
every_test_must_run() {
  [ "${BMP2PLANES_CI:-$(cmake -P "$ci_rule")}" = ON ]
}

# Outside CI, says that WHAT is skipped because WHY, and succeeds: the caller
# then skips it. In CI, says what CI needs, and fails.
# Usage: cannot_run_here WHAT WHY
cannot_run_here() {
  if every_test_must_run; then
    echo "CI needs $1, but $2" >&2
    return 1
  fi
  echo "Skipping $1: $2"
}

# Ends the test when a tool it names is missing: CTest reports it skipped
# (77), or in CI failed.
require_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      cannot_run_here "${0##*/}" "$tool is not installed" || exit 1
      exit 77
    fi
  done
}
