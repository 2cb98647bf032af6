#!/usr/bin/env bash
# Builds and runs every test: the Windows program's suite under Wine, the fuzz
# targets for a bounded time, the Linux suite under AddressSanitizer and
# UBSan (but for the runs without /proc, which a sanitized program cannot
# start without), the static checks, the man page, both packages and the
# release, and last the Linux suite, whose summary ends the output. A part
# or a test whose tools or rights are missing is skipped, except in CI,
# where it fails.
set -euo pipefail
cd "$(dirname "$0")/.."

# Says that a part does not run, and why; in CI every part must run.
skip() {
  local reason=$1
  shift
  if [ "${CI:-}" = true ]; then
    echo "CI needs $reason for: $*" >&2
    exit 1
  fi
  echo "Skipping '$*': $reason"
}

# clang links a fuzz target only with its libFuzzer runtime, which some
# systems package on its own (Debian: libclang-rt-dev).
libFuzzer() {
  local probe status=0
  probe=$(mktemp)
  echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
    clang++ -x c++ -fsanitize=fuzzer -o "$probe" - 2>/dev/null || status=$?
  rm -f "$probe"
  return "$status"
}

# Runs a part when its tools are there; says why it does not otherwise. A
# tool is a program on PATH, or a function above that looks for it.
part() {
  local needs=$1
  shift
  local tool
  for tool in $needs; do
    if declare -F "$tool" >/dev/null; then
      "$tool" && continue
    elif command -v "$tool" >/dev/null; then
      continue
    fi
    skip "$tool is not installed" "$@"
    return 0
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
part "clang++ libFuzzer" cmake --workflow --preset fuzz
cmake --workflow --preset asan
part "clang-format clang-tidy git" tests/static-checks.sh
part "groff mandoc" tests/package-checks.sh man-page
part "nm tar python3" tests/package-checks.sh linux
part "x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-nm python3" tests/package-checks.sh windows
part "git" tests/package-checks.sh version
part "x86_64-w64-mingw32-g++-posix wineserver python3 sha256sum" tests/package-checks.sh release
cmake --workflow --preset test
