#!/usr/bin/env bash
# What users download and read: the man page renders without a warning and
# says "On Windows" for a rule of Windows alone, each text points only to
# sections it has, and each package unpacks into one folder with a stripped
# program, the licence, the example and a README written for that system's
# users, whose example and make recipe work as shown and which names every
# message the program prints; an install puts a README for those who
# install in its docs, which names only what the install put there.
# Each package is the same bytes when packed again later, its entries carry
# the last commit's time, and its program no build folder. The version is
# written in project() alone. packaging/release.sh builds, tests and packs both
# downloads into one folder with SHA256SUMS.
# Usage: tests/package-checks.sh man-page|linux|pi|windows|version|release [--tested]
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
  if ! "$1" "$2" 2>&1 | grep 'no symbols' >/dev/null; then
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

# Fails unless the archive's headers are the same for anyone who packs it:
# names in byte order, the one time cmake/source-date.sh gives (a tree
# without commits has none, and its entries must still share one time), modes 755 for folders and the
# programs named and 644 for the rest, owner and group 0 without names in the
# tar, no name or time in the gzip header, and no extra fields in the zip.
# Usage: expect_fixed_headers ARCHIVE PROGRAM...
expect_fixed_headers() {
  local archive=$1
  shift
  python3 - "$archive" "$(cmake/source-date.sh)" "$@" <<'PYTHON'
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

man_page() {
  # The page as the build fills it in: its rules, version and date.
  cmake -S . -B "$unpacked/build" -DBUILD_TESTING=OFF >/dev/null
  local page=$unpacked/build/bmp2planes.1 warnings
  warnings=$(groff -t -man -ww -z "$page" 2>&1 && mandoc -T lint "$page" 2>&1) || {
    printf 'the man page does not render cleanly:\n%s\n' "$warnings" >&2
    exit 1
  }
  if [ -n "$warnings" ]; then
    printf 'the man page has warnings:\n%s\n' "$warnings" >&2
    exit 1
  fi
  expect_every_message "$page" "the man page"
  expect_every_message README.md "README.md"
  # A paragraph on a rule of Windows alone says "On Windows".
  local unlabelled
  unlabelled=$(groff -t -man -Tutf8 -P-cbou -rLL=10000n -rHY=0 "$page" | LC_ALL=C.UTF-8 awk -v RS= '
    /NUL|[Cc]onsole|Command Prompt|[Ss]hortcut|Program Files|Notepad|Explorer|\.exe/ && !/On Windows/')
  if [ -n "$unlabelled" ]; then
    printf 'the man page gives a rule of Windows as if it were the rule everywhere:\n%s\n' "$unlabelled" >&2
    exit 1
  fi
  expect_pointers_hold roff "the man page" "$page"
  expect_pointers_hold md "README.md" README.md
  # The page's help, as its build fills it in, and the explanations it shows.
  python3 cmake/texts.py fill html web/page.html "$unpacked/page.html"
  python3 cmake/texts.py explanations "$unpacked/messages.json"
  expect_pointers_hold html "the page" "$unpacked/page.html" "$unpacked/messages.json"
  echo "man page: no warnings from groff or mandoc; it and README.md name every message;" \
    "its rules of Windows say so; it, README.md and the page point only to sections they have"
}

# The strings the program prints, as its source spells them; the page's
# own, for declarations pasted into it, are not the program's.
program_messages() {
  awk '/^const char\* message_for\((UsageOutcome|ReadOutcome|WriteOutcome) /,/^}/' src/messages.cpp |
    grep -oE '(= |return )"[^"]+"' | sed 's/^[^"]*"//; s/"$//'
}

# Fails unless a README names every message the program prints.
expect_every_message() {
  local message
  if [ -z "$(program_messages)" ]; then
    echo "no message found in src/messages.cpp: the check would pass unchecked" >&2
    exit 1
  fi
  while IFS= read -r message; do
    if ! tr -d '\r' <"$1" | grep -F -- "$message" >/dev/null; then
      echo "$2 does not say what \"$message\" means" >&2
      exit 1
    fi
  done < <(program_messages)
}

# Fails, naming them, when a text sends its reader to a section it does not
# have: (see "Name") or, in Markdown, (see *Name*), against the text's
# headings in any case. A roff text is read as groff renders it; an HTML
# page's messages' explanations, from the JSON given after it, are its text
# too. Usage: expect_pointers_hold md|txt|roff|html WHAT FILE [JSON]
expect_pointers_hold() {
  local form=$1 what=$2 file=$3 text=$unpacked/pointers.txt
  if [ "$form" = roff ]; then
    groff -t -man -Tutf8 -P-cbou -rLL=10000n -rHY=0 "$file" >"$text"
  else
    tr -d '\r' <"$file" >"$text"
  fi
  python3 - "$form" "$what" "$text" "${@:4}" <<'PYTHON'
import html, json, re, sys
form, what, path, *explanations = sys.argv[1:]
text = open(path, encoding="utf-8").read()
if form == "md":
    text = re.sub(r"^```.*?^```$", "", text, flags=re.M | re.S)
    headings = re.findall(r"^#+ +(.+?) *$", text, re.M)
elif form == "txt":
    headings = [line for line in text.splitlines() if re.fullmatch(r"[A-Z][A-Z0-9 ,.'-]*", line)]
elif form == "roff":
    headings = re.findall(r"^ {0,3}(\S.*?) *$", text, re.M)
else:
    headings = [re.sub(r"<[^>]*>", "", heading) for heading in re.findall(r"<h[1-6][^>]*>(.*?)</h[1-6]>", text, re.S)]
    text = html.unescape(re.sub(r"<[^>]*>", "", text))
    text += " ".join(" ".join(json.load(open(name, encoding="utf-8")).values()) for name in explanations)
text = " ".join(text.split())
sections = {heading.strip().casefold() for heading in headings}
pointers = re.findall(r'\bsee "([^"]+)"', text) + (re.findall(r"\bsee \*([^*]+)\*", text) if form == "md" else [])
missing = sorted({pointer for pointer in pointers if pointer.casefold() not in sections})
if missing:
    sys.exit(f"{what} points to sections it does not have: " + ", ".join(f'"{name}"' for name in missing))
PYTHON
}

# Fails unless the code.c a README shows, taken from its lines that start
# with "unsigned char SDarrow" and "unsigned char SLarrow", is the example's.
expect_example_output() {
  local shown
  shown=$(tr -d '\r' <"$1" | sed -n 's/^ *\(unsigned char S[DL]arrow\[\]=.*\)$/\1/p')
  if [ "$(printf '%s' "${shown//$'\n'/$'\r\n'}" | od -An -tx1)" != "$(od -An -tx1 <examples/arrow.code.c)" ]; then
    printf '%s shows another code.c for the arrow than the program writes:\n%s\n' "$2" "$shown" >&2
    exit 1
  fi
}

# Fails, naming the lines, when a text holds a word its readers do not use.
# Usage: expect_no_words FILE WHAT GREP-OPTION... PATTERN
expect_no_words() {
  local file=$1 what=$2 found
  shift 2
  if found=$(LC_ALL=C grep -n "$@" "$file"); then
    printf '%s:\n%s\n' "$what" "$found" >&2
    exit 1
  fi
}

# The desktop's parts in the unpacked folder: add-to-desktop is the one
# executable besides the program, the entry's template is the source's, and
# the icons are what packaging/draw_icon.py draws now, byte for byte and in the
# sizes it draws, as is the Windows icon.
desktop_parts() {
  local folder=$1 icon
  local executables
  executables=$(cd "$folder" && find . -type f -perm -u+x | sort | tr '\n' ' ')
  if [ "$executables" != "./add-to-desktop ./bmp2planes " ]; then
    echo "executables in the package: $executables" >&2
    exit 1
  fi
  cmp packaging/linux/bmp2planes.desktop.in "$folder/desktop/bmp2planes.desktop.in"
  mkdir "$unpacked/drawn"
  python3 packaging/draw_icon.py "$unpacked/drawn"
  cmp "$unpacked/drawn/bmp2planes.ico" packaging/windows/bmp2planes.ico
  rm "$unpacked/drawn/bmp2planes.ico"
  diff <(ls "$unpacked/drawn") <(ls packaging/linux/icons)
  for icon in "$unpacked"/drawn/*; do
    cmp "$icon" "$folder/desktop/${icon##*/}"
    cmp "$icon" "packaging/linux/icons/${icon##*/}"
  done
}

# The entries of a Linux download unpacked in $unpacked as folder NAME,
# whichever processor it is for.
expect_linux_entries() {
  local name=$1
  local icons=(packaging/linux/icons/*)
  local entries=(bmp2planes README.md bmp2planes.1 LICENSE arrow.bmp sprites.mk add-to-desktop desktop
    desktop/bmp2planes.desktop.in "${icons[@]/#packaging\/linux\/icons/desktop}")
  expect_entries "$unpacked" "./$name" "${entries[@]/#/./$name/}"
}

# A Linux user's README, whichever machine it is for: nothing of Windows, nor
# of the source tree's tests; short; every message named, every pointer
# holding, and the example's code.c as the program writes it.
# Usage: expect_linux_readme README WHAT
expect_linux_readme() {
  local readme=$1 what=$2
  # shellcheck disable=SC1003 # a grep pattern: [A-Z]:\\ is a drive's colon and backslash
  expect_no_words "$readme" "$what speaks of Windows or of the source tree's tests" -E \
    -e '\<(Windows|Notepad|Explorer|Paint|Send [Tt]o|Program Files|[Ss]hortcuts?|NUL|Command Prompt)\>' \
    -e '\.exe\>|[A-Z]:\\' -e '\<(run-all|ctest|CTest|GoogleTest|CMake|tests/)'
  expect_every_message "$readme" "$what"
  expect_pointers_hold md "$what" "$readme"
  rm "$unpacked/pointers.txt"
  expect_example_output "$readme" "$what"
}

# Fails unless the README's table of downloads gives its own download, NAME
# without the version, in the row of each `uname -m` given, and in no other.
# Usage: expect_download_row README NAME MACHINE...
expect_download_row() {
  local readme=$1 download=-${2#bmp2planes-*-}.tar.gz
  shift 2
  local rows
  # shellcheck disable=SC2016 # the backticks are Markdown's, not the shell's
  rows=$(grep -F "| \`$download\` |" "$readme" | cut -d '|' -f 2 | grep -o '`[^`]*`' | tr -d '`' |
    sort | tr '\n' ' ')
  if [ "$rows" != "$(printf '%s\n' "$@" | sort | tr '\n' ' ')" ]; then
    echo "$readme: the table gives $download where uname -m prints \"$rows\", not \"$*\"" >&2
    exit 1
  fi
}

# Fails unless README, in the tree installed under PREFIX, names only what
# is there: each path under the prefix (as `bin/...`, `share/...`, or under
# `~/.local`, the prefix it shows), and each name the archive's FOLDER holds.
# Names in code and in code blocks are read; the rest is prose.
# Usage: expect_names_installed README PREFIX FOLDER
expect_names_installed() {
  python3 - "$@" <<'PYTHON'
import os, re, sys
readme, prefix, folder = sys.argv[1:]
text = open(readme, encoding="utf-8").read()
archived = {name for _, folders, files in os.walk(folder) for name in folders + files}
installed = {name for _, folders, files in os.walk(prefix) for name in folders + files}
code = re.findall(r"^```[a-z]*\n(.*?)^```$", text, re.M | re.S)
spans = re.findall(r"`([^`\n]+)`", re.sub(r"^```.*?^```$", "", text, flags=re.M | re.S))
missing = []
for word in re.findall(r"[^\s`'\"();|&]+", " ".join(code + spans)):
    word = word.rstrip(",.:")
    if os.path.basename(word) == "code.c":
        continue  # what a conversion writes, not what the install puts
    path = re.sub(r"^(~|\$HOME)/\.local(?=/|$)", prefix, word)
    if path != word or re.match(r"(bin|share)(/|$)", word):
        there = os.path.exists(os.path.join(prefix, path))
    else:
        name = os.path.basename(word.rstrip("/"))
        there = name not in archived or name in installed
    if not there:
        missing.append(word)
if missing:
    sys.exit(f"{readme} names what the install did not put under {prefix}: {' '.join(sorted(set(missing)))}")
PYTHON
}

# Fails unless README's example and then its make steps, run as they stand
# from FOLDER with HOME, convert a folder of sprites there: the code.c that
# the example leaves beside the program must not stop make. PROGRAM stands
# for /path/to/bmp2planes.
# Usage: expect_make_steps README FOLDER HOME PROGRAM
expect_make_steps() {
  local readme=$1 folder=$2 home=$3 program=$4 steps
  if ! command -v make >/dev/null || ! command -v flock >/dev/null; then
    if [ "${CI:-}" = true ]; then
      echo "the make steps of $readme need make and flock, which CI must have" >&2
      exit 1
    fi
    echo "Skipping the make steps of $readme: no make or flock"
    return
  fi
  # shellcheck disable=SC2016 # scripts for sed, not the shell
  steps=$(sed -n '/^## Try it/,/^## /{/^```sh$/,/^```$/{/^```/d;p}}' "$readme" &&
    sed -n '/^## Many sprites/,/^## /{/^```sh$/,/^```$/{/^```/d;p}}' "$readme" |
    sed "s|/path/to/bmp2planes|$program|")
  mkdir -p "$home/sprites"
  cp examples/arrow.bmp "$home/sprites/arrow.bmp"
  if ! (cd "$folder" && HOME=$home sh -c "$steps" </dev/null >/dev/null 2>&1) ||
    ! cmp -s examples/arrow.code.c "$home/sprites/arrow.c"; then
    printf '%s\n' "$readme: its example and make steps do not convert a folder of sprites:" "$steps" >&2
    exit 1
  fi
}

# An install under ~/.local of a home of its own: the program in bin/, the
# man page the archive holds, and a README for those who install, with the
# licence, the example and the recipe, which names only what is there (the
# archive's README would not pass), and whose example runs as it shows.
# Usage: expect_install FOLDER
expect_install() {
  local folder=$1 home=$unpacked/home
  local prefix=$home/.local doc=$home/.local/share/doc/bmp2planes
  cmake --install build --prefix "$prefix" >/dev/null
  cmp "$folder/bmp2planes.1" "$prefix/share/man/man1/bmp2planes.1"
  cmp LICENSE "$doc/LICENSE"
  cmp examples/arrow.bmp "$doc/arrow.bmp"
  cmp packaging/linux/sprites.mk "$doc/sprites.mk"
  expect_linux_readme "$doc/README.md" "the installed README"
  expect_names_installed "$doc/README.md" "$prefix" "$folder"
  if (expect_names_installed "$folder/README.md" "$prefix" "$folder") 2>/dev/null; then
    echo "expect_names_installed takes the archive's README for the installed tree" >&2
    exit 1
  fi
  local shown
  # shellcheck disable=SC2016 # a script for sed, not the shell
  shown=$(sed -n '/^## Try it/,/^## /{/^```sh$/,/^```$/{/^```/d;p}}' "$doc/README.md")
  [ -n "$shown" ] || { echo "the installed README shows no example to run" >&2 && exit 1; }
  if [ "$(cd / && HOME=$home PATH=$prefix/bin:$PATH sh -c "$shown" </dev/null | od -An -tx1)" != \
    "$({ cat examples/arrow.code.c && echo; } | od -An -tx1)" ]; then
    printf '%s\n' "the installed README's example does not give the example's code.c:" "$shown" >&2
    exit 1
  fi
  PATH=$prefix/bin:$PATH expect_make_steps "$doc/README.md" / "$home" "$prefix/bin/bmp2planes"
  rm -r "$home"
}

linux() {
  cmake --workflow --preset linux-package
  local name
  name=$(package_name build)
  tar -xzf "build/$name.tar.gz" -C "$unpacked"
  local folder=$unpacked/$name
  expect_linux_entries "$name"
  expect_no_symbols nm "$folder/bmp2planes"
  expect_static "$folder/bmp2planes"
  cmp examples/arrow.bmp "$folder/arrow.bmp"
  desktop_parts "$folder"
  expect_no_build_folder "$folder/bmp2planes"
  cmp LICENSE "$folder/LICENSE"
  expect_fixed_headers "build/$name.tar.gz" bmp2planes add-to-desktop
  cmake/packed-twice.sh build >/dev/null
  expect_install "$folder"

  local readme=$folder/README.md
  expect_linux_readme "$readme" "the Linux README"
  expect_download_row "$readme" "$name" x86_64

  # The README's example, run as it says, in the unpacked folder.
  (cd "$folder" && ./bmp2planes arrow.bmp </dev/null)
  cmp examples/arrow.code.c "$folder/code.c"
  rm "$folder/code.c"
  # From another folder: code.c goes beside the program, not into the current one.
  (cd / && "$folder/bmp2planes" "$repo/examples/arrow.bmp" </dev/null)
  cmp examples/arrow.code.c "$folder/code.c"
  rm "$folder/code.c"
  # The make recipe, with the program it came with, as the README says.
  cmp packaging/linux/sprites.mk "$folder/sprites.mk"
  # It exits 77 where its tools are missing, having said so; in CI it fails.
  local recipe=0
  tests/make_recipe_test.sh "$folder/bmp2planes" "$folder/sprites.mk" "$readme" || recipe=$?
  [ "$recipe" = 0 ] || [ "$recipe" = 77 ] || exit "$recipe"
  expect_make_steps "$readme" "$folder" "$unpacked/archive-home" "$folder/bmp2planes"
  rm -r "${unpacked:?}/archive-home" "$folder/arrow.c"
  echo "$name.tar.gz: one folder with the example, a README for Linux users, and a stripped static program that converts the example in place, the make recipe, add-to-desktop, the entry and icons as drawn, the licence; the same bytes when packed again"
}

# The processor that the test preset PRESET has qemu-user emulate: the
# oldest Pi that the download is for.
qemu_cpu() {
  python3 -c 'import json, sys
presets = json.load(open("CMakePresets.json"))["testPresets"]
print(next(p for p in presets if p["name"] == sys.argv[1])["environment"]["QEMU_CPU"])' "$1"
}

# Fails unless the 32-bit ARM program or object runs on an ARMv6, the ARM1176
# of the Pi 1 and the Pi Zero, as its build attributes say: an architecture
# before ARMv7 (ARMv6T2 brought Thumb-2, which the ARM1176 lacks), no profile
# (ARMv7's A, R and M), no Thumb-2, no NEON and no VFP past VFPv2.
expect_before_armv7() {
  local attributes
  attributes=$(readelf -A "$1")
  if ! grep -q -E '^ *Tag_CPU_arch: v(4|4T|5T|5TE|5TEJ|6|6K|6KZ)$' <<<"$attributes" ||
    grep -q -E '^ *(Tag_CPU_arch_profile|Tag_Advanced_SIMD_arch|Tag_MPextension_use):|Thumb-2' <<<"$attributes" ||
    grep -E '^ *Tag_FP_arch:' <<<"$attributes" | grep -v -E ': VFPv[12]$' >/dev/null; then
    printf '%s is not built for an ARMv6:\n%s\n' "$1" "$attributes" >&2
    exit 1
  fi
}

# The Raspberry Pi downloads, made as the x86-64 one: the same entries, a
# stripped static program for the Pi that converts the example in place and
# from another folder under qemu-user, on the oldest Pi's processor and on
# one of each `uname -m` that the README's table gives it, the desktop's
# parts, fixed headers, and the same bytes when packed again; a README that
# says which Pi it is for and how to tell; and for 32 bits, a program that
# the ARMv6 of the Pi 1 runs.
pi() {
  # The attributes' check refuses what an ARMv7 compiler makes.
  echo 'int main(void) { return 0; }' >"$unpacked/armv7.c"
  arm-linux-gnueabi-gcc -march=armv7-a -mfpu=neon -mfloat-abi=softfp -c "$unpacked/armv7.c" \
    -o "$unpacked/armv7.o"
  if (expect_before_armv7 "$unpacked/armv7.o") 2>/dev/null; then
    echo "expect_before_armv7 takes an object built for ARMv7 with NEON" >&2
    exit 1
  fi
  rm "$unpacked"/armv7.*
  # armv8l is an ARMv8 in its 32-bit mode: qemu-arm's max is one (it runs
  # an ARMv8 instruction, CRC32), and the cortex-a7 that stands for armv7l
  # is not.
  printf 'int main(void) { unsigned r; __asm__("crc32b %%0, %%0, %%0" : "=r"(r) : "0"(1u)); return 0; }\n' \
    >"$unpacked/armv8.c"
  arm-linux-gnueabi-gcc -static -marm -march=armv8-a+crc -o "$unpacked/armv8" "$unpacked/armv8.c"
  if ! qemu-arm -cpu max "$unpacked/armv8" || (qemu-arm -cpu cortex-a7 "$unpacked/armv8") 2>/dev/null; then
    echo "qemu-arm's max is not an ARMv8, or its cortex-a7 is" >&2
    exit 1
  fi
  rm "$unpacked"/armv8*

  # Each uname -m of a download, and a processor qemu-user has for it.
  local arch target qemu machine bits machines cpu name folder pair names
  for arch in arm64 arm32; do
    case $arch in
    arm64) target=aarch64-linux-gnu qemu=qemu-aarch64 machine=AArch64 bits=64 machines=aarch64:cortex-a53 ;;
    arm32)
      target=arm-linux-gnueabi qemu=qemu-arm machine=ARM bits=32
      machines="armv6l:arm1176 armv7l:cortex-a7 armv8l:max"
      ;;
    esac
    cpu=$(qemu_cpu "$arch")
    cmake --workflow --preset "$arch-package"
    name=$(package_name "build-$arch")
    tar -xzf "build-$arch/$name.tar.gz" -C "$unpacked"
    folder=$unpacked/$name
    expect_linux_entries "$name"
    expect_no_symbols "$target-nm" "$folder/bmp2planes"
    expect_static "$folder/bmp2planes"
    if ! readelf -h "$folder/bmp2planes" | grep "Machine: *$machine\$" >/dev/null; then
      echo "$name: the program is not built for $arch" >&2
      exit 1
    fi
    [ "$arch" = arm64 ] || expect_before_armv7 "$folder/bmp2planes"
    cmp examples/arrow.bmp "$folder/arrow.bmp"
    cmp LICENSE "$folder/LICENSE"
    cmp packaging/linux/sprites.mk "$folder/sprites.mk"
    desktop_parts "$folder"
    expect_no_build_folder "$folder/bmp2planes"
    expect_fixed_headers "build-$arch/$name.tar.gz" bmp2planes add-to-desktop
    cmake/packed-twice.sh "build-$arch" >/dev/null

    # A README for that Pi's users: the paragraph below its title says which
    # Pi and system it is for, and its table which uname -m takes it.
    expect_linux_readme "$folder/README.md" "the $arch README"
    if ! awk -v RS= 'NR == 2' "$folder/README.md" | tr '\n' ' ' |
      grep "^This download is for .*Raspberry Pi with a $bits-bit system" >/dev/null; then
      echo "the $arch README does not open with the Pi and the system it is for" >&2
      exit 1
    fi
    names=()
    for pair in $machines; do
      names+=("${pair%%:*}")
    done
    expect_download_row "$folder/README.md" "$name" "${names[@]}"

    (cd "$folder" && "$qemu" -cpu "$cpu" ./bmp2planes arrow.bmp </dev/null)
    cmp examples/arrow.code.c "$folder/code.c"
    rm "$folder/code.c"
    for pair in $machines; do
      (cd / && "$qemu" -cpu "${pair#*:}" "$folder/bmp2planes" "$repo/examples/arrow.bmp" </dev/null)
      cmp examples/arrow.code.c "$folder/code.c"
      rm "$folder/code.c"
    done
    rm -r "$folder" "$unpacked/drawn"
    echo "$name.tar.gz: the x86-64 download's entries, with a stripped static program for $arch that converts the example under $qemu -cpu $cpu and for each uname -m of its table ($machines), and a README for that Pi's users; the same bytes when packed again"
  done
}

windows() {
  cmake --workflow --preset windows-package
  local name
  name=$(package_name build-windows)
  (cd "$unpacked" && cmake -E tar xf "$repo/build-windows/$name.zip")
  local folder=$unpacked/$name
  local entries=(bmp2planes.exe README.txt LICENSE.txt arrow.bmp)
  expect_entries "$unpacked" "./$name" "${entries[@]/#/./$name/}"
  expect_no_symbols x86_64-w64-mingw32-nm "$folder/bmp2planes.exe"
  cmp examples/arrow.bmp "$folder/arrow.bmp"
  expect_no_build_folder "$folder/bmp2planes.exe"
  # The link time in the header would differ from one build to the next.
  python3 - "$folder/bmp2planes.exe" <<'PYTHON'
import struct, sys
with open(sys.argv[1], "rb") as program:
    image = program.read(4096)
header = struct.unpack_from("<I", image, 0x3C)[0]
stamp = struct.unpack_from("<I", image, header + 8)[0]
if image[header:header + 4] != b"PE\0\0" or stamp != 0:
    sys.exit(f"bmp2planes.exe has the time {stamp} in its header")
PYTHON
  # The licence as Notepad shows it: LICENSE with CR LF line endings.
  cmp <(sed 's/$/\r/' LICENSE) "$folder/LICENSE.txt"
  expect_fixed_headers "build-windows/$name.zip" bmp2planes.exe
  cmake/packed-twice.sh build-windows >/dev/null

  # Plain text that Notepad shows as it is: UTF-8 that says so, CR LF ending
  # every line and nowhere else, and only characters of Windows-1252 (the
  # code page of Western Windows), none of them a tab or a control character.
  local readme=$folder/README.txt
  if [ "$(head -c 3 "$readme")" != $'\xEF\xBB\xBF' ]; then
    echo "README.txt does not start with UTF-8's byte order mark" >&2
    exit 1
  fi
  if [ "$(tail -c 2 "$readme" | od -An -tx1)" != " 0d 0a" ] || LC_ALL=C grep -q -v $'^[^\r]*\r$' "$readme"; then
    echo "README.txt has a line that does not end in CR LF, or a CR elsewhere" >&2
    exit 1
  fi
  local text=$unpacked/README.cp1252
  if ! tail -c +4 "$readme" | tr -d '\r' | iconv -f UTF-8 -t WINDOWS-1252 >"$text"; then
    echo "README.txt holds a character that Windows-1252 lacks" >&2
    exit 1
  fi
  expect_no_words "$text" "README.txt holds a tab or a control character" \
    -P '[\x00-\x09\x0b-\x1f\x7f]'
  local wide
  if wide=$(LC_ALL=C awk 'length($0) > 78 { print FNR ": " length($0) " columns" }' "$text") &&
    [ -n "$wide" ]; then
    printf 'README.txt has lines wider than 78 columns:\n%s\n' "$wide" >&2
    exit 1
  fi
  # No Markdown: code marks, headings, heading rules, emphasis, tables,
  # quotes, links and escapes.
  # shellcheck disable=SC2016 # the backtick is Markdown's code mark, looked for as it is
  expect_no_words "$text" "README.txt holds Markdown marks" -E \
    -e '`|\*\*|__|^#|^ *\||^(=+|-+)$|^>|\]\(|\\[*_`#]' \
    -e '(^|[ (])[*_][A-Za-z][^*_]*[A-Za-z][*_]([ .,;:)]|$)'
  # A Windows user's text: no tools of another system, none of the source
  # tree's, and no notes on how it was tried.
  expect_no_words "$text" "README.txt speaks of what a Windows user does not meet" -i -E \
    -e '\<(linux|posix|unix|wine|cmake|ctest|make|makefile|flock|markdown|sig[a-z]*)\>' \
    -e '\<(man page|manual page|symbolic|symlinks?|signals?|terminal|not tried|tried)\>' \
    -e 'README\.md|CONTRIBUTING|/dev/|~/|tests/'
  expect_every_message "$text" "README.txt"
  expect_pointers_hold txt "README.txt" "$text"
  expect_example_output "$text" "README.txt"
  echo "$name.zip: one folder with the example, a stripped program and a README.txt that Notepad shows as it is, LICENSE.txt; the same bytes when packed again"
}

# The version is written in project() alone, and CHANGELOG.md names it: a
# copy of the tree with another version in project() shows that version in
# the package names, and the man page's title line that version and the date
# of its section in CHANGELOG.md. packaging/release.sh refuses that copy,
# before it builds, while CHANGELOG.md has no dated section for the version,
# dates it with no day of the calendar, or holds entries under "Unreleased";
# a heading may end in spaces, and the last line without a line break.
version() {
  local version
  version=$(sed -n 's/^project(bmp2planes VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
  local written
  # The page tests' lockfile holds the npm packages' versions, not this one.
  written=$(git grep -l -F "$version" -- . ':!CMakeLists.txt' ':!CHANGELOG.md' \
    ':!tests/page/package-lock.json' || true)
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
  local heading='# Changelog\n\n## [Unreleased]\n\n' entry='### Fixed\n\n- A fault.\n\n'
  local dated='## [9.8.7] - 2031-05-06\n\n' earlier='## [0.9.0] - 2026-06-01\n\n- The first.\n'
  local changelog refusal date said
  # CHANGELOG.md, and the line the release must refuse it with; or none, and
  # the date the man page then takes.
  while IFS='|' read -r changelog refusal date; do
    # shellcheck disable=SC2059 # the texts above hold printf's escapes
    printf "$changelog" >"$unpacked/CHANGELOG.md"
    if [ -z "$refusal" ]; then
      # What the release runs first, and would refuse it by.
      said=$(cd "$unpacked" && cmake -D VERSION=9.8.7 -P cmake/changelog.cmake)
      cmake -S "$unpacked" -B "$unpacked/dated" -DBUILD_TESTING=OFF >/dev/null
      if [ -n "$said" ] || [ "$(package_name "$unpacked/dated")" != bmp2planes-9.8.7-Linux ] ||
        ! grep -q "^\.TH BMP2PLANES 1 $date \"bmp2planes 9\.8\.7\" " "$unpacked/dated/bmp2planes.1"; then
        printf 'with CHANGELOG.md "%s", 9.8.7 is not released with the date %s in the man page:\n%s\n%s\n' \
          "$changelog" "$date" "$said" "$(grep '^\.TH' "$unpacked/dated/bmp2planes.1")" >&2
        exit 1
      fi
      continue
    fi
    if (cd "$unpacked" && SOURCE_DATE_EPOCH=1 packaging/release.sh) >"$unpacked/said" 2>&1; then
      echo "packaging/release.sh released 9.8.7 without: $refusal" >&2
      exit 1
    fi
    if ! grep -q -F -x -- "$refusal" "$unpacked/said" || [ "$(grep -c CHANGELOG "$unpacked/said")" != 1 ] ||
      [ -e "$unpacked/build-release" ] || [ -e "$unpacked/build-windows" ]; then
      printf 'packaging/release.sh did not refuse 9.8.7, before building, with "%s":\n%s\n' \
        "$refusal" "$(cat "$unpacked/said")" >&2
      exit 1
    fi
  done <<EOF
$heading$dated$entry$earlier||2031-05-06
$heading$earlier|CHANGELOG.md has no dated section for 9.8.7, "## [9.8.7] - YYYY-MM-DD"
$heading$entry$dated$entry$earlier|CHANGELOG.md holds entries under "## [Unreleased]": move them into 9.8.7's section
# Changelog\n\n## [Unreleased] \n\n- Something new.\n\n$dated$earlier|CHANGELOG.md holds entries under "## [Unreleased]": move them into 9.8.7's section
$heading## [9.8.7] - 2031-05-06||2031-05-06
# Changelog\r\n\r\n## [Unreleased] \r\n\r\n## [9.8.7] - 2028-02-29 \r\n\r\n- A fault.\r\n||2028-02-29
$heading## [9.8.7] - 2027-99-99\n\n$entry$earlier|CHANGELOG.md dates 9.8.7 2027-99-99, which is no day of the calendar
$heading## [9.8.7] - 2027-02-29\n\n$entry$earlier|CHANGELOG.md dates 9.8.7 2027-02-29, which is no day of the calendar
EOF
  echo "version $version: written in project() alone, and named in CHANGELOG.md;" \
    "the man page takes its section's date, and a release refuses a version without one, with no such day, or with entries left under Unreleased"
}

# The release folder holds the downloads and a SHA256SUMS that lists
# exactly them and that sha256sum -c accepts there; the three for Linux hold
# the same files but the program and the README, whose paragraph below the
# title alone differs.
release() {
  packaging/release.sh "$@"
  local linux windows web arm64 arm32
  linux=$(package_name build).tar.gz
  arm64=$(package_name build-arm64).tar.gz
  arm32=$(package_name build-arm32).tar.gz
  windows=$(package_name build-windows).zip
  web=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-web/CMakeCache.txt)
  web=bmp2planes-$web-Web.html
  local downloads=("$linux" "$arm64" "$arm32" "$windows" "$web")
  expect_entries build-release ./SHA256SUMS "${downloads[@]/#/./}"
  if [ "$(sed 's/^[0-9a-f]\{64\}  //' build-release/SHA256SUMS | LC_ALL=C sort)" != \
    "$(printf '%s\n' "${downloads[@]}" | LC_ALL=C sort)" ]; then
    echo "SHA256SUMS does not list exactly the ${#downloads[@]} downloads" >&2
    exit 1
  fi
  (cd build-release && sha256sum -c SHA256SUMS)
  local download
  for download in "$linux" "$arm64" "$arm32"; do
    mkdir "$unpacked/${download%.tar.gz}"
    tar -xzf "build-release/$download" -C "$unpacked/${download%.tar.gz}" --strip-components=1
    rm "$unpacked/${download%.tar.gz}/bmp2planes"
  done
  local pi
  for pi in "$arm64" "$arm32"; do
    diff -r -x README.md "$unpacked/${linux%.tar.gz}" "$unpacked/${pi%.tar.gz}"
    diff <(awk -v RS= -v ORS='\n\n' 'NR != 2' "$unpacked/${linux%.tar.gz}/README.md") \
      <(awk -v RS= -v ORS='\n\n' 'NR != 2' "$unpacked/${pi%.tar.gz}/README.md")
    if cmp -s "$unpacked/${linux%.tar.gz}/README.md" "$unpacked/${pi%.tar.gz}/README.md"; then
      echo "${pi%.tar.gz}'s README is the x86-64 one's" >&2
      exit 1
    fi
  done
  echo "release: ${downloads[*]} beside a SHA256SUMS that sha256sum -c accepts;" \
    "the Linux ones differ only in the program and the README's paragraph on the machine"
}

case "${1:-}" in
man-page) man_page ;;
linux) linux ;;
pi) pi ;;
windows) windows ;;
version) version ;;
release) release "${@:2}" ;;
*)
  echo "usage: $0 man-page|linux|pi|windows|version|release" >&2
  exit 2
  ;;
esac
