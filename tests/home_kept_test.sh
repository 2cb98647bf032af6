#!/usr/bin/env bash
# The tests leave the user's home as it was. With HOME set to a prepared
# folder that holds what a user keeps (a clone in ~/bmp2planes, Documents
# and Desktop, a list of default programs), a new Wine prefix is set up and
# README.txt's commands are run in it, and the page is tested in both
# browsers; the folder must then be the same, byte for byte: the same paths,
# types, modes, times, link targets and contents.
# Run after the windows and web workflows, whose programs it uses.
# Usage: tests/home_kept_test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scratch=$(mktemp -d)
prefix=$scratch/prefix
wine=$(sed -n 's/^WINE_PROGRAM:FILEPATH=//p' build-windows/CMakeCache.txt 2>/dev/null || true)
server=$(sed -n 's/^WINESERVER_PROGRAM:FILEPATH=//p' build-windows/CMakeCache.txt 2>/dev/null || true)
end() {
  if [ -n "$server" ] && [ -d "$prefix" ]; then
    WINEPREFIX=$prefix "$server" -k 2>/dev/null || true
    WINEPREFIX=$prefix "$server" -w 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap end EXIT

for needed in build-windows/bmp2planes.exe build-web/bmp2planes.html build-web/native/bmp2planes \
  build-web/tests/page/driver/node_modules; do
  if [ ! -e "$needed" ]; then
    echo "$needed is missing: run the windows and web workflows first" >&2
    exit 1
  fi
done
if [ -z "$wine" ] || [ -z "$server" ]; then
  echo "build-windows found no Wine" >&2
  exit 1
fi

home=$scratch/home
mkdir -p "$home"/bmp2planes/.git "$home"/Documents/bmp2planes "$home"/Desktop "$home"/.config
echo "work not yet committed" >"$home/bmp2planes/precious.txt"
echo "ref: refs/heads/main" >"$home/bmp2planes/.git/HEAD"
echo "a tool of the user's own" >"$home/Documents/bmp2planes/notes.txt"
printf 'BM\0\0' >"$home/Desktop/sprite.bmp"
printf '[Default Applications]\nimage/bmp=viewer.desktop;\n' >"$home/.config/mimeapps.list"
chmod 600 "$home/.config/mimeapps.list"
chmod 700 "$home/bmp2planes"
ln -s Documents/bmp2planes "$home/tools"

manifest() {
  (cd "$home" && find . -printf '%p\t%y\t%m\t%T@\t%l\n' | LC_ALL=C sort &&
    find . -type f -exec sha256sum {} + | LC_ALL=C sort)
}
before=$(manifest)

# The user's home, with no XDG folders elsewhere; each step within its time.
as_user=(env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME "HOME=$home"
  timeout -k 10 300)
failed=0
"${as_user[@]}" python3 tests/readme_commands_test.py packaging/windows/README.txt.in \
  build-windows/bmp2planes.exe "$PWD/cmake/wine-run.sh" "$prefix" "$wine" || failed=1
for browser in chromium firefox; do
  "${as_user[@]}" node build-web/tests/page/driver/page_test.mjs "$browser" build-web/bmp2planes.html \
    build-web/native/bmp2planes "$PWD" >"$scratch/$browser.log" 2>&1 || {
    cat "$scratch/$browser.log"
    failed=1
  }
done

after=$(manifest)
if [ "$before" != "$after" ]; then
  echo "the home changed:"
  diff <(echo "$before") <(echo "$after") || true
  exit 1
fi
if [ "$failed" != 0 ]; then
  echo "the home stayed as it was, but a test failed"
  exit 1
fi
echo "home: byte for byte as it was, after a new Wine prefix, README.txt's commands, and the page in Chromium and Firefox"
