#!/usr/bin/env bash
# Formatting of every source file, and clang-tidy over the program's sources
# as the builds list them (the Windows layer too, where MinGW-w64 is
# installed).
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/support/cannot_run_here.sh

git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
echo "clang-format: every source file is formatted"

cmake --preset default >/dev/null
# clang-tidy counts the warnings it suppressed in system headers; only
# findings matter.
tidy() { clang-tidy --quiet "$@" 2>&1 | sed '/warnings\? generated\./d'; }

# The program's sources as a build tree compiles them, from its compile
# commands: a new file in src/ is checked as soon as the build has it.
program_sources() {
  awk -v prefix="  \"file\": \"$PWD/" 'index($0, prefix) == 1 {
    file = substr($0, length(prefix) + 1)
    sub(/",?$/, "", file)
    if (file ~ /^src\//) print file
  }' "$1/compile_commands.json" | sort
}

tidy -p build $(program_sources build)

# The Windows layer is checked with MinGW-w64's headers, as its build sees it.
mingw=x86_64-w64-mingw32-g++-posix
mingw_cxx=(/usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++)
if ! command -v "$mingw" >/dev/null || [ ! -d "${mingw_cxx[0]}" ]; then
  skipped="$mingw is not installed"
elif [ ! -f build-windows/compile_commands.json ]; then
  skipped="build-windows is not configured (cmake --preset windows)"
else
  # What the Windows build compiles and the Linux one does not.
  tidy -p build-windows $(comm -13 <(program_sources build) <(program_sources build-windows)) \
    --extra-arg=--target=x86_64-w64-mingw32 \
    --extra-arg=-isystem"${mingw_cxx[0]}" --extra-arg=-isystem"${mingw_cxx[0]}/x86_64-w64-mingw32"
fi
if [ -n "${skipped:-}" ]; then
  cannot_run_here "clang-tidy of the Windows layer" "$skipped"
fi
echo "clang-tidy: no findings"
