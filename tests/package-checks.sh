#!/usr/bin/env bash
# What users download and read: the man page renders without a warning, and
# each package unpacks into the layout its README describes, with a stripped
# program and the licence; the Linux one, run where it was unpacked, writes
# code.c there. Each package is the same bytes when packed again later, its
# entries carry the last commit's time, and its program no build folder. The
# version is written in project() alone. The release preset builds, tests and
# packs both downloads into one folder with SHA256SUMS.
# Usage: tests/package-checks.sh man-page|linux|windows|version|release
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

# The time every entry must carry: SOURCE_DATE_EPOCH, or the last commit's.
# A tree without commits has none; its entries must still share one time.
expected_epoch() {
  if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    echo "$SOURCE_DATE_EPOCH"
  else
    git log -1 --format=%ct 2>/dev/null || true
  fi
}

# Fails unless the archive's headers are the same for anyone who packs it:
# names in byte order, the one time given, modes 755 for folders and the
# programs named and 644 for the rest, owner and group 0 without names in the
# tar, no name or time in the gzip header, and no extra fields in the zip.
# Usage: expect_fixed_headers ARCHIVE PROGRAM...
expect_fixed_headers() {
  local archive=$1
  shift
  python3 - "$archive" "$(expected_epoch)" "$@" <<'PYTHON'
import sys, tarfile, time, zipfile
archive, epoch, programs = sys.argv[1], sys.argv[2], sys.argv[3:]
faults, entries = [], []
if archive.endswith(".zip"):
    for info in zipfile.ZipFile(archive).infolist():
        entries.append((info.filename.rstrip("/"), info.external_attr >> 16 & 0o7777,
                        info.date_time, info.is_dir()))
        if info.extra:
            faults.append(f"{info.filename}: extra fields {info.extra.hex()}")
    stamp = lambda t: time.gmtime(t - t % 2)[:6]
else:
    with open(archive, "rb") as raw:
        header = raw.read(10)
    if header[3] != 0 or header[4:8] != bytes(4):
        faults.append(f"gzip header keeps a name or a time: {header.hex()}")
    for info in tarfile.open(archive).getmembers():
        entries.append((info.name, info.mode, info.mtime, info.isdir()))
        if (info.uid, info.gid, info.uname, info.gname) != (0, 0, "", ""):
            faults.append(f"{info.name}: owner {info.uid}/{info.gid} {info.uname}/{info.gname}")
    stamp = lambda t: t
names = [name for name, _, _, _ in entries]
if names != sorted(names, key=str.encode):
    faults.append(f"entries out of order: {names}")
times = {when for _, _, when, _ in entries}
if len(times) != 1 or (epoch and times != {stamp(int(epoch))}):
    faults.append(f"entry times {sorted(times)}, not the one time {epoch}")
for name, mode, _, folder in entries:
    if mode != (0o755 if folder or name.split("/")[-1] in programs else 0o644):
        faults.append(f"{name}: mode {mode:o}")
if faults:
    sys.exit("\n".join([archive + ":"] + faults))
PYTHON
}

# Fails when a program holds the path of the tree it was built in.
expect_no_build_folder() {
  if grep -q -F "$repo" "$1"; then
    echo "$1 holds the build folder $repo" >&2
    exit 1
  fi
}

# Packs the build tree's package again, two seconds later, and fails unless
# it is the same bytes.
expect_same_when_packed_again() {
  local build=$1 package=$2
  mv "$build/$package" "$unpacked/first-$package"
  sleep 2
  (cd "$build" && cpack >/dev/null)
  if ! cmp "$unpacked/first-$package" "$build/$package"; then
    echo "$package: packed again, it is not the same bytes" >&2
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
    "./$name/bmp2planes.1" "./$name/LICENSE"
  expect_no_symbols nm "$unpacked/$name/bmp2planes"
  expect_no_build_folder "$unpacked/$name/bmp2planes"
  cmp LICENSE "$unpacked/$name/LICENSE"
  expect_fixed_headers "build/$name.tar.gz" bmp2planes
  expect_same_when_packed_again build "$name.tar.gz"
  # What a user meets first stays short: contributors' detail has its own file.
  if [ "$(wc -c <"$unpacked/$name/README.md")" -gt 8000 ]; then
    echo "README.md is over 8,000 bytes" >&2
    exit 1
  fi

  # From another folder: code.c goes beside the program, not into the current one.
  (cd / && "$unpacked/$name/bmp2planes" "$repo/examples/arrow.bmp" </dev/null)
  cmp "$repo/examples/arrow.code.c" "$unpacked/$name/code.c"
  echo "$name.tar.gz: one folder, a stripped program that converts the example in place, the"
  echo "  licence; the same bytes when packed again"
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
  expect_entries "$unpacked" "./$name" "./$name/bmp2planes.exe" "./$name/README.txt" \
    "./$name/LICENSE.txt"
  expect_no_symbols x86_64-w64-mingw32-nm "$unpacked/$name/bmp2planes.exe"
  expect_no_build_folder "$unpacked/$name/bmp2planes.exe"
  # The link time in the header would differ from one build to the next.
  python3 - "$unpacked/$name/bmp2planes.exe" <<'PYTHON'
import struct, sys
with open(sys.argv[1], "rb") as program:
    image = program.read(4096)
header = struct.unpack_from("<I", image, 0x3C)[0]
stamp = struct.unpack_from("<I", image, header + 8)[0]
if image[header:header + 4] != b"PE\0\0" or stamp != 0:
    sys.exit(f"bmp2planes.exe has the time {stamp} in its header")
PYTHON
  # The licence as Notepad shows it: LICENSE with CR LF line endings.
  cmp <(sed 's/$/\r/' LICENSE) "$unpacked/$name/LICENSE.txt"
  expect_fixed_headers "build-windows/$name.zip" bmp2planes.exe
  expect_same_when_packed_again build-windows "$name.zip"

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
  echo "$name.zip: one folder, a stripped program without a link time, README.txt made from"
  echo "  README.md, LICENSE.txt; the same bytes when packed again"
}

# The version is written in project() alone, and CHANGELOG.md names it: a
# copy of the tree with another version in project() shows that version in
# the package names and the man page's title line.
version() {
  local version
  version=$(sed -n 's/^project(bmp2planes VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
  local written
  written=$(git grep -l -F "$version" -- . ':!CMakeLists.txt' ':!CHANGELOG.md' || true)
  if [ -n "$written" ]; then
    printf 'the version %s is written by hand in:\n%s\n' "$version" "$written" >&2
    exit 1
  fi
  if ! grep -q -x "## \[$version\] - [0-9]\{4\}-[0-9][0-9]-[0-9][0-9]" CHANGELOG.md ||
    [ "$(grep -m 2 '^## \[' CHANGELOG.md | head -n 1)" != "## [Unreleased]" ]; then
    echo "CHANGELOG.md has no section for $version below an Unreleased one" >&2
    exit 1
  fi

  git ls-files -z | xargs -0 cp --parents -t "$unpacked"
  sed -i "s/^project(bmp2planes VERSION $version /project(bmp2planes VERSION 9.8.7 /" \
    "$unpacked/CMakeLists.txt"
  cmake -S "$unpacked" -B "$unpacked/build" -DBUILD_TESTING=OFF >/dev/null
  if [ "$(package_name "$unpacked/build")" != bmp2planes-9.8.7-Linux ] ||
    ! grep -q '^\.TH BMP2PLANES 1 [0-9-]* "bmp2planes 9\.8\.7" ' "$unpacked/build/bmp2planes.1"; then
    echo "another version in project() does not reach the package name and the man page" >&2
    exit 1
  fi
  echo "version $version: written in project() alone, and named in CHANGELOG.md"
}

# The release folder holds the two downloads and a SHA256SUMS that lists
# exactly them and that sha256sum -c accepts there.
release() {
  cmake --workflow --preset release
  local linux windows
  linux=$(package_name build-release).tar.gz
  windows=$(package_name build-release/windows).zip
  expect_entries build-release/release ./SHA256SUMS "./$linux" "./$windows"
  if [ "$(sed 's/^[0-9a-f]\{64\}  //' build-release/release/SHA256SUMS)" != \
    "$(printf '%s\n' "$linux" "$windows")" ]; then
    echo "SHA256SUMS does not list exactly the two downloads" >&2
    exit 1
  fi
  (cd build-release/release && sha256sum -c SHA256SUMS)
  echo "release: $linux and $windows beside a SHA256SUMS that sha256sum -c accepts"
}

case "${1:-}" in
man-page) man_page ;;
linux) linux ;;
windows) windows ;;
version) version ;;
release) release ;;
*)
  echo "usage: $0 man-page|linux|windows|version|release" >&2
  exit 2
  ;;
esac
