#!/usr/bin/env bash
# Builds and runs every test: the Windows program's suite under Wine, the fuzz
# targets for a bounded time, the whole suite under AddressSanitizer and
# UBSan, the static checks, and last the Linux suite, whose summary ends the
# output. A part whose tools are missing is skipped, except in CI, where every
# part must run.
set -euo pipefail
cd "$(dirname "$0")/.."

# Runs a part when its tools are there; says why it does not otherwise.
part() {
  local needs=$1
  shift
  local tool
  for tool in $needs; do
    if ! command -v "$tool" >/dev/null; then
      if [ "${CI:-}" = true ]; then
        echo "CI needs $tool for: $*" >&2
        exit 1
      fi
      echo "Skipping '$*': $tool is not installed"
      return 0
    fi
  done
  "$@"
}

# The Windows suite stops its Wine server at the end; this covers a run cut short.
trap 'WINEPREFIX="$PWD/build-windows/wine-prefix" wineserver -k 2>/dev/null || true' EXIT

# On a pseudo-terminal, which Wine makes the tests' console, as Windows does.
# With standard input closed, script would cut the suite short and still
# succeed.
part "x86_64-w64-mingw32-g++-posix wineserver script python3" \
  script -qefc "cmake --workflow --preset windows" /dev/null </dev/null
part "clang++" cmake --workflow --preset fuzz
cmake --workflow --preset asan
part "clang-format clang-tidy git" tests/static-checks.sh
cmake --workflow --preset test
