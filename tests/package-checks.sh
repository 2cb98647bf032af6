#!/usr/bin/env bash
# What users download and read: the man page renders without a warning, and
# each package unpacks into the layout its README describes, with a stripped
# program; the Linux one, run where it was unpacked, writes code.c there.
# Usage: tests/package-checks.sh man-page|linux|windows
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT

# The package's file name, as CPack was configured in that build tree.
package_name() {
  sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$1/CPackConfig.cmake"
}

# Fails with the listing when an unpacked folder holds other than the entries given.
expect_entries() {
  local folder=$1
  shift
  local found
  found=$(cd "$folder" && find . -mindepth 1 | sort)
  if [ "$found" != "$(printf '%s\n' "$@" | sort)" ]; then
    printf 'unexpected entries in the package:\n%s\n' "$found" >&2
    exit 1
  fi
}

expect_no_symbols() {
  if ! "$1" "$2" 2>&1 | grep -q 'no symbols'; then
    echo "not stripped: $2" >&2
    exit 1
  fi
}

man_page() {
  local warnings
  warnings=$(groff -man -ww -z bmp2planes.1 2>&1 && mandoc -T lint bmp2planes.1 2>&1) || {
    printf 'the man page does not render cleanly:\n%s\n' "$warnings" >&2
    exit 1
  }
  if [ -n "$warnings" ]; then
    printf 'the man page has warnings:\n%s\n' "$warnings" >&2
    exit 1
  fi
  echo "man page: no warnings from groff or mandoc"
}

linux() {
  cmake --workflow --preset linux-package
  local name
  name=$(package_name build)
  tar -xzf "build/$name.tar.gz" -C "$unpacked"
  expect_entries "$unpacked" "./$name" "./$name/bmp2planes" "./$name/README.md" \
    "./$name/bmp2planes.1"
  expect_no_symbols nm "$unpacked/$name/bmp2planes"

  # From another folder: code.c goes beside the program, not into the current one.
  (cd / && "$unpacked/$name/bmp2planes" "$repo/examples/arrow.bmp" </dev/null)
  cmp "$repo/examples/arrow.code.c" "$unpacked/$name/code.c"
  echo "$name.tar.gz: one folder, a stripped program that converts the example in place"
}

windows() {
  cmake --workflow --preset windows-package
  local name
  name=$(package_name build-windows)
  (cd "$unpacked" && cmake -E tar xf "$repo/build-windows/$name.zip")
  expect_entries "$unpacked" ./README.md ./bin ./bin/bmp2planes.exe
  expect_no_symbols x86_64-w64-mingw32-nm "$unpacked/bin/bmp2planes.exe"
  echo "$name.zip: bin/ and the README, a stripped program"
}

case "${1:-}" in
man-page) man_page ;;
linux) linux ;;
windows) windows ;;
*)
  echo "usage: $0 man-page|linux|windows" >&2
  exit 2
  ;;
esac
