#!/usr/bin/env bash
# Formatting of every source file, and clang-tidy over the program's sources
# (the Windows layer too, where MinGW-w64 is installed).
set -euo pipefail
cd "$(dirname "$0")/.."

git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
echo "clang-format: every source file is formatted"

cmake --preset default >/dev/null
# clang-tidy counts the warnings it suppressed in system headers; only
# findings matter.
tidy() { clang-tidy --quiet "$@" 2>&1 | sed '/warnings\? generated\./d'; }

tidy -p build src/bitmap_reader.cpp src/declarations_writer.cpp src/messages.cpp src/main.cpp src/platform_posix.cpp

# The Windows layer is checked with MinGW-w64's headers, as its build sees it.
mingw=x86_64-w64-mingw32-g++-posix
mingw_cxx=(/usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++)
if ! command -v "$mingw" >/dev/null || [ ! -d "${mingw_cxx[0]}" ]; then
  skipped="$mingw is not installed"
elif [ ! -f build-windows/compile_commands.json ]; then
  skipped="build-windows is not configured (cmake --preset windows)"
else
  tidy -p build-windows src/platform_windows.cpp \
    --extra-arg=--target=x86_64-w64-mingw32 \
    --extra-arg=-isystem"${mingw_cxx[0]}" --extra-arg=-isystem"${mingw_cxx[0]}/x86_64-w64-mingw32"
fi
if [ -n "${skipped:-}" ]; then
  if [ "${CI:-}" = true ]; then
    echo "CI needs clang-tidy of src/platform_windows.cpp, but $skipped" >&2
    exit 1
  fi
  echo "Skipping clang-tidy of src/platform_windows.cpp: $skipped"
fi
echo "clang-tidy: no findings"
