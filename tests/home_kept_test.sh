#!/usr/bin/env bash
# The tests leave the user's home as it was. The Windows suite (a new Wine
# prefix, README.txt's commands) and the page's (both browsers) run with
# HOME set to a folder of their build tree that holds what a user keeps: a
# clone in ~/bmp2planes, Documents and Desktop, a list of default programs
# (cmake/kept-home.cmake), made as CTest starts. Once a suite has run, its
# home must be the same, byte for byte: the same paths, types, modes, times,
# link targets and contents.
#   home_kept_test.sh prepare HOME   makes HOME afresh, and its manifest beside it
#   home_kept_test.sh check HOME     HOME is still as made, and the tests' HOME
#   home_kept_test.sh                after the windows and web workflows: both
#                                    homes are still as made, and the check
#                                    finds a change made to a home
set -euo pipefail

# Every entry's path, type, mode, time and link target, and every file's hash.
manifest() {
  (cd "$1" && find . -printf '%p\t%y\t%m\t%T@\t%l\n' | LC_ALL=C sort &&
    find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}

prepare() {
  local home=$1
  rm -rf "$home" "$home.manifest"
  mkdir -p "$home"/bmp2planes/.git "$home"/Documents/bmp2planes "$home"/Desktop "$home"/.config
  echo "work not yet committed" >"$home/bmp2planes/precious.txt"
  echo "ref: refs/heads/main" >"$home/bmp2planes/.git/HEAD"
  echo "a tool of the user's own" >"$home/Documents/bmp2planes/notes.txt"
  printf 'BM\0\0' >"$home/Desktop/sprite.bmp"
  printf '[Default Applications]\nimage/bmp=viewer.desktop;\n' >"$home/.config/mimeapps.list"
  chmod 600 "$home/.config/mimeapps.list"
  chmod 700 "$home/bmp2planes"
  ln -s Documents/bmp2planes "$home/tools"
  manifest "$home" >"$home.manifest"
}

# Fails, showing the difference, unless HOME is as its manifest says.
unchanged() {
  local home=$1
  if [ ! -f "$home.manifest" ]; then
    echo "$home was not prepared" >&2
    return 1
  fi
  if ! diff "$home.manifest" <(manifest "$home") >&2; then
    echo "the home $home changed" >&2
    return 1
  fi
}

# The suite's own check, its last test: the tests ran with this home.
check() {
  local home=$1
  if [ "$HOME" != "$home" ]; then
    echo "the tests ran with HOME=$HOME, not the prepared $home" >&2
    exit 1
  fi
  unchanged "$home"
  echo "home: $home byte for byte as it was"
}

# After both suites: nothing they left behind changed a home since, and
# the check tells a home touched, grown or emptied from one left alone.
after_suites() {
  cd "$(dirname "$0")/.."
  local tree
  for tree in build-windows build-web; do
    if [ ! -f "$tree/home.manifest" ]; then
      echo "$tree/home is missing: run the windows and web workflows first" >&2
      exit 1
    fi
    unchanged "$PWD/$tree/home"
  done
  local change
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  # shellcheck disable=SC2016 # each change is a script of its own, given the home as $1
  for change in 'touch -d @0 "$1/Desktop/sprite.bmp"' 'echo >>"$1/bmp2planes/precious.txt"' \
    'mkdir "$1/.wine"' 'rm "$1/tools"' 'chmod 644 "$1/bmp2planes"'; do
    prepare "$scratch/home"
    bash -c "$change" changed "$scratch/home"
    if unchanged "$scratch/home" 2>/dev/null; then
      echo "the check did not see this change to a home: $change" >&2
      exit 1
    fi
  done
  echo "home: build-windows/home and build-web/home as they were, after the Windows suite and the page's;" \
    "the check sees a change"
}

case "${1:-}" in
prepare) prepare "$2" ;;
check) check "$2" ;;
"") after_suites ;;
*)
  echo "usage: $0 [prepare HOME|check HOME]" >&2
  exit 2
  ;;
esac
