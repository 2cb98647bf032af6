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

tidy -p build src/bitmap_reader.cpp src/declarations_writer.cpp src/main.cpp src/platform_posix.cpp

mingw_cxx=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++ 2>/dev/null | head -n 1)
if [ -f build-windows/compile_commands.json ] && [ -n "$mingw_cxx" ]; then
  tidy -p build-windows src/platform_windows.cpp \
    --extra-arg=--target=x86_64-w64-mingw32 \
    --extra-arg=-isystem"$mingw_cxx" --extra-arg=-isystem"$mingw_cxx/x86_64-w64-mingw32"
fi
echo "clang-tidy: no findings"
