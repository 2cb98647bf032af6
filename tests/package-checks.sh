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

# A program linked statically names no loader and no shared library.
expect_static() {
  local headers
  headers=$(readelf -l -d "$1")
  if grep -q -e 'INTERP' -e '(NEEDED)' <<<"$headers"; then
    printf 'linked dynamically: %s\n%s\n' "$1" "$(grep -e 'interpreter' -e '(NEEDED)' <<<"$headers")" >&2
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
  expect_static "$unpacked/$name/bmp2planes"
  # What a user meets first stays short: contributors' detail has its own file.
  if [ "$(wc -c <"$unpacked/$name/README.md")" -gt 8000 ]; then
    echo "README.md is over 8,000 bytes" >&2
    exit 1
  fi

  # From another folder: code.c goes beside the program, not into the current one.
  (cd / && "$unpacked/$name/bmp2planes" "$repo/examples/arrow.bmp" </dev/null)
  cmp "$repo/examples/arrow.code.c" "$unpacked/$name/code.c"
  echo "$name.tar.gz: one folder, a stripped static program that converts the example in place"
}

# The words of a README, one a line, without the marks that Markdown adds and
# plain text drops: code fences, backticks, emphasis asterisks, the backslash
# before an escaped asterisk, table pipes and heading rules. Every other
# asterisk and backslash counts.
words() {
  sed -e '1s/^\xEF\xBB\xBF//' -e '/^ *```/d' "$1" | tr -d '`\r' | tr -s ' \t\n' '\n\n\n' |
    sed -e 's/^|//' -e 's/|$//' | grep -v -e '^[-|]*$' -e '^=*$' -e '^#*$'
}

# README.md's words as README.txt should give them.
markdown_words() {
  sed -e 's/\\\*/\x04/g' -e 's/\*//g' -e 's/\x04/*/g' "$1" >"$unpacked/README.md.plain"
  words "$unpacked/README.md.plain"
}

windows() {
  cmake --workflow --preset windows-package
  local name
  name=$(package_name build-windows)
  (cd "$unpacked" && cmake -E tar xf "$repo/build-windows/$name.zip")
  expect_entries "$unpacked" "./$name" "./$name/bmp2planes.exe" "./$name/README.txt"
  expect_no_symbols x86_64-w64-mingw32-nm "$unpacked/$name/bmp2planes.exe"

  # Plain text that Notepad shows as it is: UTF-8 that says so, CR LF at the
  # end of every line, and the words of README.md as it is now, in its order.
  local readme=$unpacked/$name/README.txt
  if [ "$(head -c 3 "$readme")" != $'\xEF\xBB\xBF' ]; then
    echo "README.txt does not start with UTF-8's byte order mark" >&2
    exit 1
  fi
  if LC_ALL=C grep -q -v $'\r$' "$readme"; then
    echo "README.txt has a line that does not end in CR LF" >&2
    exit 1
  fi
  if LC_ALL=C grep -q -e '```' -e '`' "$readme"; then
    echo "README.txt still holds Markdown code marks" >&2
    exit 1
  fi
  if ! diff <(markdown_words README.md) <(words "$readme") >&2; then
    echo "README.txt does not say what README.md says" >&2
    exit 1
  fi
  echo "$name.zip: one folder, a stripped program and README.txt made from README.md"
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
