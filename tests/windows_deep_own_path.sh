#!/usr/bin/env bash
# The Windows test program's own path from a folder deeper than MAX_PATH:
# Wine's CreateProcessW cannot start a program there, but wine itself can,
# by its full path. Usage: tests/windows_deep_own_path.sh TESTS-PROGRAM EMULATOR...
set -euo pipefail
program=$1
shift
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
deep=$scratch/$(printf 'd%.0s' {1..150})/$(printf 'e%.0s' {1..150})
mkdir -p "$deep"
cp "$program" "$deep/"
copy=$deep/${program##*/}
# Under Wine the Linux root is drive Z:.
output=$(BMP2PLANES_TESTS_COPY="Z:$copy" "$@" "$copy" --gtest_filter='OwnPath.*' 2>&1) || {
  printf '%s\n' "$output"
  exit 1
}
printf '%s\n' "$output"
# A filter that matched nothing would pass too.
grep -q '^\[  PASSED  \] 1 test' <<<"$output"
