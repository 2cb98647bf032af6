#!/usr/bin/env bash
# Builds and runs every test: the Windows program's suite under Wine, then the
# Linux suite, whose summary ends the output. Without MinGW-w64 and Wine the
# Windows suite is skipped, except in CI, where it must run.
set -euo pipefail
cd "$(dirname "$0")/.."

if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wineserver >/dev/null; then
  # The suite stops its Wine server at the end; this covers a run cut short.
  trap 'WINEPREFIX="$PWD/build-windows/wine-prefix" wineserver -k 2>/dev/null || true' EXIT
  cmake --workflow --preset windows
elif [ "${CI:-}" = true ]; then
  echo "MinGW-w64 and Wine are needed for the Windows suite" >&2
  exit 1
else
  echo "Skipping the Windows suite: install g++-mingw-w64-x86-64-posix and wine64 to run it"
fi

cmake --workflow --preset test
