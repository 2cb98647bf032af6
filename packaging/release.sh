#!/usr/bin/env bash
# Makes a release in build-release/: each download's program built and its
# suite run, the download packed (the page: built) twice to the same bytes,
# and a SHA256SUMS that sha256sum -c accepts there. Run it in a fresh clone of the commit.
set -euo pipefail
cd "$(dirname "$0")/.."
release=build-release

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

# Runs the workflows given, the last of which packs a download in BUILD-TREE,
# and puts that download into the release once a second packing gives the
# same bytes. Usage: download BUILD-TREE WORKFLOW...
download() {
  local build=$1 workflow
  shift
  for workflow in "$@"; do
    cmake --workflow --preset "$workflow"
  done
  cp "$(cmake/packed-twice.sh "$build")" "$release/"
}

# The page is built, not packed: built again from nothing, it must give the
# same bytes.
page() {
  cmake --workflow --preset web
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
# The Raspberry Pi ones: their suites need binfmt_misc, which
# tests/under-qemu.sh sets up, and run in tests/run-all.sh's own parts.
download build-arm64 arm64-package
download build-armhf armhf-package
download build-windows windows windows-package
page

cd "$release"
sha256sum -- * >SHA256SUMS
sha256sum -c SHA256SUMS
echo "The release, each download packed twice to the same bytes, is in $release:"
cat SHA256SUMS
