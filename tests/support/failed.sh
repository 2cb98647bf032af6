# shellcheck shell=bash disable=SC2034 # status is read by the test that sources this
# For a shell test of several checks: a check that fails says why, on
# standard error, and the test goes on to the others; it ends with
# `exit "$status"`, 1 once any check has failed. Sourced by the tests.
status=0

failed() {
  printf '%s\n' "$@" >&2
  status=1
}
