#!/bin/sh
# Prints the time that every entry of a download carries, in seconds:
# SOURCE_DATE_EPOCH when it is set and not empty, or else the last commit's
# time; nothing in a tree without history. cmake/package.cmake, the release
# and the package checks all take it from here.
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  case $SOURCE_DATE_EPOCH in
  *[!0-9]*)
    echo "SOURCE_DATE_EPOCH is \"$SOURCE_DATE_EPOCH\", not a count of seconds" >&2
    exit 1
    ;;
  esac
  echo "$SOURCE_DATE_EPOCH"
else
  git -C "$(dirname "$0")/.." log -1 --format=%ct 2>/dev/null || true
fi
