#!/usr/bin/env bash
# Packs a build tree's download again, two seconds after the packing that
# made it, and fails unless the second packing gives the same bytes: one
# commit gives one download, whenever it is packed. Prints the download's
# path; with --as-packed, only that, once the download is there.
# Usage: cmake/packed-twice.sh [--as-packed] BUILD-TREE
set -euo pipefail
as_packed=false
if [ "$1" = --as-packed ]; then
  as_packed=true
  shift
fi
build=$1
name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
format=$(sed -n 's/^set(CPACK_BMP2PLANES_FORMAT "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
download=$build/$name.$format
if $as_packed; then
  if [ ! -f "$download" ]; then
    echo "$download is not packed: tests/package-checks.sh packs it" >&2
    exit 1
  fi
  echo "$download"
  exit 0
fi
first=$(mktemp)
trap 'rm -f "$first"' EXIT
cp "$download" "$first"
sleep 2
(cd "$build" && cpack >/dev/null)
if ! cmp "$first" "$download" >&2; then
  echo "$name.$format: packed again, it is not the same bytes" >&2
  exit 1
fi
echo "$download"
