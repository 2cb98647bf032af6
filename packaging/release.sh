#!/usr/bin/env bash
# Makes a release in build-release/: each download's program built and its
# suite run, the download packed (the page: built) twice to the same bytes,
# and a SHA256SUMS that sha256sum -c accepts there. Run it in a fresh clone of
# the commit: it builds and tests build, build-windows and build-web itself.
# With --tested it takes those trees and their downloads as they are, built,
# tested and packed twice from this tree just before by its caller,
# tests/run-all.sh, and only builds the page again.
# Usage: packaging/release.sh [--tested]
set -euo pipefail
cd "$(dirname "$0")/.."
release="build-release"
case "${1:-}" in
--tested) tested=true ;;
"") tested=false ;;
*)
  echo "usage: $0 [--tested]" >&2
  exit 2
  ;;
esac

# Every download carries one time, which a release must have.
epoch=$(cmake/source-date.sh)
if [ -z "$epoch" ]; then
  echo "A release takes its time from SOURCE_DATE_EPOCH or the last commit; this tree has neither." >&2
  exit 1
fi
export SOURCE_DATE_EPOCH=$epoch

# The downloads are named after project()'s version, which CHANGELOG.md must
# date, with nothing left under "Unreleased".
cmake --preset default >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)
refusals=$(cmake -D VERSION="$version" -P cmake/changelog.cmake)
if [ -n "$refusals" ]; then
  printf 'Not released as %s:\n%s\n' "$version" "$refusals" >&2
  exit 1
fi

# Runs the workflow that tests BUILD-TREE, through the command given after
# PACKING if any, and the one that packs its download, and puts that
# download into the release once a second packing gives the same bytes.
# With --tested, the caller has done all that (tests/package-checks.sh packs
# each download and packs it again), and the download is taken as it is.
# Usage: download BUILD-TREE TESTS PACKING [RUNNER...]
download() {
  local build=$1 tests=$2 packing=$3
  shift 3
  if already_tested "$build"; then
    cp "$(cmake/packed-twice.sh --as-packed "$build")" "$release/"
    return
  fi
  "$@" cmake --workflow --preset "$tests"
  cmake --workflow --preset "$packing"
  cp "$(cmake/packed-twice.sh "$build")" "$release/"
}

# Whether BUILD-TREE is taken as its caller tested it (--tested); a tree
# that CTest never ran in ends the release.
already_tested() {
  if ! $tested; then
    return 1
  elif [ ! -f "$1/Testing/Temporary/LastTest.log" ]; then
    echo "$1 holds no test run: run $0 without --tested" >&2
    exit 1
  fi
}

# The page is built, not packed: built again from nothing, it must give the
# same bytes.
page() {
  already_tested build-web || cmake --workflow --preset web
  cmake --build --preset web --target page-download
  local page first
  page=$(echo build-web/release/bmp2planes-*-Web.html)
  first=$(mktemp)
  cp "$page" "$first"
  cmake --build --preset web --target page-download --clean-first >/dev/null
  if ! cmp "$first" "$page" >&2; then
    rm -f "$first"
    echo "${page##*/}: built again, it is not the same bytes" >&2
    exit 1
  fi
  rm -f "$first"
  cp "$page" "$release/"
}

rm -rf "$release"
mkdir "$release"
# The downloads, one line each.
download build test linux-package
# The Raspberry Pi ones: their suites run under qemu-user, which
# tests/under-qemu.sh sets up.
download build-arm64 arm64 arm64-package tests/under-qemu.sh
download build-arm32 arm32 arm32-package tests/under-qemu.sh
download build-windows windows windows-package
page

cd "$release"
sha256sum -- * >SHA256SUMS
sha256sum -c SHA256SUMS
echo "The release, each download packed twice to the same bytes, is in $release:"
cat SHA256SUMS
