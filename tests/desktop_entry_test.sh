#!/usr/bin/env bash
# The Linux desktop entry as a desktop meets it. The archive's layout is
# installed into a folder whose path has spaces and non-ASCII letters;
# add-to-desktop adds the entry to a scratch home, on a desktop that has a
# picture viewer of its own; GLib opens bitmaps with it as Open With does
# (gio launch), in an xterm on an Xvfb display, and the key that closes a
# message's window comes through XTEST, as from a keyboard. A double-click
# (gio open) still opens the viewer.
# Usage: tests/desktop_entry_test.sh CMAKE BUILD-TREE SOURCE-TREE
set -euo pipefail
cmake=$1
build=$2
source=$3

# shellcheck source-path=SCRIPTDIR source=support/cannot_run_here.sh
. "$(dirname "$0")/support/cannot_run_here.sh"
require_tools Xvfb xterm xdotool gio desktop-file-validate update-desktop-database \
  gtk-update-icon-cache timeout

scratch=$(mktemp -d)
terminals=$scratch/terminals # the process ID of every xterm started, one a line
xvfb=
cleanup() {
  local pid
  if [ -f "$terminals" ]; then
    # Only a process still running this test's program: an ID can be reused.
    while read -r pid; do
      if grep -qF "$scratch" "/proc/$pid/cmdline" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
    done <"$terminals"
  fi
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
within() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# A terminal that has ended counts as gone while it waits to be reaped: it is
# no child of this script but of whatever adopts orphans.
gone() {
  [ ! -e "/proc/$1" ] || [ "$(cut -d ' ' -f 3 "/proc/$1/stat" 2>/dev/null)" = Z ]
}
alive() { ! gone "$1"; }
# Whether the wrapper has noted at least $1 terminals.
terminals_started() { [ -f "$terminals" ] && [ "$(wc -l <"$terminals")" -ge "$1" ]; }

# The display, on the first free number, told through a pipe once it is
# ready; opened for reading and writing, the pipe cannot block the test.
mkfifo "$scratch/display-fifo"
exec 4<>"$scratch/display-fifo"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>&4 4>&- >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 30 -u 4 number || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
exec 4>&-
display=:$number

# GLib chooses the terminal from those on PATH: here xterm alone, through a
# wrapper that notes its process ID and arguments, and xterm logs what it
# shows, as the resources named by XENVIRONMENT ask.
mkdir "$scratch/bin"
cat >"$scratch/bin/xterm" <<EOF
#!/bin/sh
echo \$\$ >>'$terminals'
printf '%s\n' "\$@" >'$scratch/terminal-arguments'
exec '$(command -v xterm)' "\$@"
EOF
chmod +x "$scratch/bin/xterm"
gio=$(command -v gio)
timeout=$(command -v timeout)

home=$scratch/home
mkdir -p "$home/.config"
echo "kept" >"$home/.config/other-settings"
# The user's own defaults, for other types: adding and removing leave them.
printf '[Default Applications]\ntext/plain=editor.desktop\n' >"$home/.config/mimeapps.list"
cp "$home/.config/mimeapps.list" "$scratch/mimeapps.list.before"

# The system's picture viewer, which no list makes the default: it is the
# one that the system offers. It notes each file it opens.
mkdir -p "$scratch/system/applications"
viewed=$scratch/viewed
# shellcheck disable=SC2016 # the $1 is the viewer's own
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >>"%s"\n' "$viewed" >"$scratch/system/viewer"
chmod +x "$scratch/system/viewer"
printf '[Desktop Entry]\nType=Application\nName=Viewer\nExec=%s %%f\nMimeType=image/bmp;image/x-bmp;\n' \
  "$scratch/system/viewer" >"$scratch/system/applications/viewer.desktop"
update-desktop-database "$scratch/system/applications"

# What a desktop session passes on: no session bus here, so that GLib starts none.
session=(env -i "HOME=$home" "DISPLAY=$display" "LANG=C.UTF-8" "XENVIRONMENT=$scratch/resources"
  "DBUS_SESSION_BUS_ADDRESS=unix:path=$scratch/no-bus" "XDG_DATA_DIRS=$scratch/system:/usr/local/share:/usr/share")

# The default for bitmaps, as gio names it.
default_for_bitmaps() {
  "${session[@]}" "$gio" mime image/bmp 2>&1 | sed -n 's/^Default application for .*: //p'
}

# Opens FILE as a double-click does; says which program opened it.
double_click() {
  rm -f "$viewed"
  "${session[@]}" "PATH=$scratch/bin" "$timeout" 30 "$gio" open "$1" || fail "gio open $1"
  if within 10 test -s "$viewed"; then echo viewer; else echo "not the viewer"; fi
}

# Opens FILE with ENTRY as Open With does; returns once its terminal has closed.
launches=0
open_with() {
  local entry=$1 file=$2 pid
  launches=$((launches + 1))
  log=$scratch/xterm-$launches.log
  printf 'XTerm*logging: true\nXTerm*logFile: %s\n' "$log" >"$scratch/resources"
  "${session[@]}" "PATH=$scratch/bin" "$timeout" 30 "$gio" launch "$entry" "$file" ||
    fail "gio launch $entry $file"
  within 30 terminals_started "$launches" || fail "no terminal opened for $file"
  pid=$(tail -n 1 "$terminals")
  if [ -n "${3:-}" ]; then "$3" "$pid"; fi
  within 30 gone "$pid" || fail "the terminal for $file stays open: $(cat "$log")"
}

# A message's window: it shows the message and stays until one key is typed.
expect_message_then_key() {
  local pid=$1 window
  within 30 grep -q "NOT A BITMAP" "$log" 2>/dev/null || fail "no NOT A BITMAP in the window"
  sleep 1
  alive "$pid" || fail "the window closed before a key was typed"
  window=$(DISPLAY=$display timeout 30 xdotool search --sync --pid "$pid" | head -n 1) ||
    fail "no window for the terminal"
  DISPLAY=$display timeout 10 xdotool windowfocus --sync "$window"
  DISPLAY=$display timeout 10 xdotool key x
}

# The archive's files, as CPack packs them.
folder="$scratch/Mes outils é/bmp2planes"
"$cmake" --install "$build" --component archive --prefix "$folder" >/dev/null
mkdir "$scratch/Mes sprites" "$scratch/shell"
good="$scratch/Mes sprites/flèche à deux.bmp"
bad="$scratch/Mes sprites/pas une image.bmp"
cp "$source/examples/arrow.bmp" "$good"
cp "$source/tests/fixtures/arrow.png" "$bad"
# What the same program writes for the good bitmap when run from a shell.
cp "$folder/bmp2planes" "$scratch/shell/"
"$scratch/shell/bmp2planes" "$good" </dev/null
grep -q 'SDflèche à deux\[\]' "$scratch/shell/code.c" || fail "the shell run did not convert $good"

[ "$(default_for_bitmaps)" = viewer.desktop ] || fail "the viewer is not the default before adding"
[ "$(double_click "$good")" = viewer ] || fail "a double-click did not open the viewer before adding"

# Added: one line says what was done; the entry passes the validator without
# a word and opens bitmaps (Open With); the icons are the archive's own.
data=$home/.local/share
entry=$data/applications/bmp2planes.desktop
said=$("${session[@]}" "PATH=$PATH" "$folder/add-to-desktop")
{ [ "$(printf '%s\n' "$said" | wc -l)" -eq 1 ] && [[ $said == Added* ]]; } || fail "add-to-desktop said: $said"
[ -f "$entry" ] || fail "no entry at $entry"
found=$(desktop-file-validate "$entry" 2>&1) || true
[ -z "$found" ] || fail "desktop-file-validate: $found"
mime=$("${session[@]}" "$gio" mime image/bmp 2>&1)
grep -q 'bmp2planes.desktop' <<<"$mime" || fail "not an application for image/bmp: $mime"
# Open With, not the default: a double-click on a bitmap still opens the viewer.
[ "$(default_for_bitmaps)" = viewer.desktop ] || fail "the default changed: $(default_for_bitmaps)"
[ "$(double_click "$good")" = viewer ] || fail "a double-click did not open the viewer"
[ ! -e "$folder/code.c" ] || fail "a double-click converted the bitmap"
for png in "$folder"/desktop/bmp2planes-*.png; do
  size=${png##*/bmp2planes-}
  size=${size%.png}
  icon=$data/icons/hicolor/${size}x$size/apps/bmp2planes.png
  cmp "$png" "$icon" || fail "icon $size"
  [ "$(od -An -tx1 -j16 -N8 "$icon" | tr -d ' \n')" = "$(printf '%08x%08x' "$size" "$size")" ] ||
    fail "$icon is not $size pixels square"
done
# Outside the data folder, only the user's defaults, which now name the viewer.
outside=$(cd "$home" && find . -type f ! -path './.local/share/*' ! -path ./.config/other-settings \
  ! -path ./.config/mimeapps.list)
[ -z "$outside" ] || fail "written outside the data folder: $outside"
{ grep -qx 'image/bmp=viewer.desktop' "$home/.config/mimeapps.list" &&
  grep -qx 'text/plain=editor.desktop' "$home/.config/mimeapps.list"; } ||
  fail "the user's defaults: $(cat "$home/.config/mimeapps.list")"

# A good bitmap, opened from the desktop: code.c beside the program, as from a shell.
open_with "$entry" "$good"
cmp "$scratch/shell/code.c" "$folder/code.c" || fail "code.c differs from a shell run's"
grep -qx -- "-e" "$scratch/terminal-arguments" || fail "xterm was not given the program"

# A bad one: the message stays in its window until a key is typed.
cp "$folder/code.c" "$scratch/code.c.before"
open_with "$entry" "$bad" expect_message_then_key
cmp "$scratch/code.c.before" "$folder/code.c" || fail "a bad bitmap changed code.c"

# Moved into a folder whose path holds each character the entry must quote
# or escape, and added again: the entry follows the program.
moved="$scratch/odd \"\$\`\\' (x)"
mv "$scratch/Mes outils é" "$moved"
folder=$moved/bmp2planes
# Until then, the entry whose program is gone is hidden, not offered broken.
mime=$("${session[@]}" "$gio" mime image/bmp 2>&1) || true
! grep -q 'bmp2planes' <<<"$mime" || fail "an entry whose program moved is still offered: $mime"
rm "$folder/code.c"
"${session[@]}" "PATH=$PATH" "$folder/add-to-desktop" >/dev/null
found=$(desktop-file-validate "$entry" 2>&1) || true
[ -z "$found" ] || fail "desktop-file-validate after the move: $found"
open_with "$entry" "$good"
cmp "$scratch/shell/code.c" "$folder/code.c" || fail "code.c after the move"

# Removed: nothing of it is left, and bitmaps no longer list it.
said=$("${session[@]}" "PATH=$PATH" "$folder/add-to-desktop" --remove)
{ [ "$(printf '%s\n' "$said" | wc -l)" -eq 1 ] && [[ $said == Removed* ]]; } || fail "--remove said: $said"
left=$(cd "$home" && { find . -name '*bmp2planes*'; grep -rl bmp2planes . || true; })
[ -z "$left" ] || fail "left behind: $left"
[ ! -e "$home/.local" ] || fail "left behind: $(cd "$home" && find .local)"
mime=$("${session[@]}" "$gio" mime image/bmp 2>&1) || true
! grep -q 'bmp2planes' <<<"$mime" || fail "still an application for image/bmp: $mime"
cmp "$scratch/mimeapps.list.before" "$home/.config/mimeapps.list" ||
  fail "the user's defaults differ after --remove: $(cat "$home/.config/mimeapps.list")"
said=$("${session[@]}" "PATH=$PATH" "$folder/add-to-desktop" --remove)
[[ $said == Nothing* ]] || fail "--remove with nothing added said: $said"

# A desktop whose own list chooses the default: the user's list stays
# untouched, and the choice stays.
mkdir -p "$scratch/xdg" "$scratch/chosen home"
printf '[Default Applications]\nimage/bmp=viewer.desktop\nimage/x-bmp=viewer.desktop\n' \
  >"$scratch/xdg/mimeapps.list"
chosen=("${session[@]}" "HOME=$scratch/chosen home" "XDG_CONFIG_DIRS=$scratch/xdg")
"${chosen[@]}" "PATH=$PATH" "$folder/add-to-desktop" >/dev/null
[ ! -e "$scratch/chosen home/.config" ] || fail "wrote the user's defaults where the desktop chose one"
mime=$("${chosen[@]}" "$gio" mime image/bmp 2>&1)
grep -q 'Default application for .*: viewer.desktop' <<<"$mime" || fail "the chosen default changed: $mime"
"${chosen[@]}" "PATH=$PATH" "$folder/add-to-desktop" --remove >/dev/null

# Folders that the user made before are theirs: removing leaves them.
mkdir -p "$scratch/own data/applications" "$scratch/own data/icons/hicolor"
own=("${session[@]}" "XDG_DATA_HOME=$scratch/own data" "XDG_CONFIG_HOME=$scratch/own config")
"${own[@]}" "PATH=$PATH" "$folder/add-to-desktop" >/dev/null
"${own[@]}" "PATH=$PATH" "$folder/add-to-desktop" --remove >/dev/null
{ [ -d "$scratch/own data/applications" ] && [ -d "$scratch/own data/icons/hicolor" ]; } ||
  fail "--remove took folders that the user made: $(cd "$scratch/own data" && find .)"
[ -z "$(cd "$scratch/own data" && find . -name '*bmp2planes*')" ] || fail "--remove left its files"

# A user's list of defaults kept elsewhere and linked, its last line without a
# line break and with no section of defaults: the link, its mode and the
# user's lines stay, the last line still ends without one, and removing
# gives the list back byte for byte.
mkdir -p "$scratch/linked home/.config" "$scratch/dotfiles"
printf '[Added Associations]\nimage/png=viewer.desktop;' >"$scratch/dotfiles/mimeapps.list"
chmod 600 "$scratch/dotfiles/mimeapps.list"
ln -s "$scratch/dotfiles/mimeapps.list" "$scratch/linked home/.config/mimeapps.list"
linked=("${session[@]}" "HOME=$scratch/linked home")
"${linked[@]}" "PATH=$PATH" "$folder/add-to-desktop" >/dev/null
[ -L "$scratch/linked home/.config/mimeapps.list" ] || fail "the user's linked list is a link no more"
[ "$(stat -c %a "$scratch/dotfiles/mimeapps.list")" = 600 ] || fail "the user's list changed its mode"
cmp "$scratch/dotfiles/mimeapps.list" <(printf '[Added Associations]\nimage/png=viewer.desktop;\n[Default Applications]\nimage/bmp=viewer.desktop\nimage/x-bmp=viewer.desktop') ||
  fail "the user's linked list: $(cat -A "$scratch/dotfiles/mimeapps.list")"
"${linked[@]}" "PATH=$PATH" "$folder/add-to-desktop" --remove >/dev/null
[ -L "$scratch/linked home/.config/mimeapps.list" ] || fail "--remove took the link to the user's list"
cmp "$scratch/dotfiles/mimeapps.list" <(printf '[Added Associations]\nimage/png=viewer.desktop;') ||
  fail "the user's linked list after --remove: $(cat -A "$scratch/dotfiles/mimeapps.list")"

# A relative HOME would write under the current folder: refused.
mkdir "$scratch/elsewhere"
if (cd "$scratch/elsewhere" && env -i HOME=home "PATH=$PATH" "$folder/add-to-desktop" 2>"$scratch/refusal"); then
  fail "a relative HOME was accepted"
fi
grep -q "not a full path" "$scratch/refusal" || fail "a relative HOME refused without saying why"
[ -z "$(ls -A "$scratch/elsewhere")" ] || fail "a relative HOME wrote under the current folder"

# Into an XDG_DATA_HOME of its own, with and without the tools that refresh
# the desktop's caches: the same entry and icons, and nothing in HOME. With
# them, an icon cache that was there is renewed, as GTK would otherwise go on
# without the new icons.
mkdir "$scratch/bare-bin"
IFS=: read -ra folders <<<"$PATH"
for f in "${folders[@]}"; do
  for program in "$f"/*; do
    name=${program##*/}
    case $name in update-desktop-database | gtk-update-icon-cache) continue ;; esac
    [ -x "$program" ] && [ ! -e "$scratch/bare-bin/$name" ] && ln -s "$program" "$scratch/bare-bin/$name"
  done
done
for way in tools bare; do
  bin=$PATH
  [ "$way" = bare ] && bin=$scratch/bare-bin
  mkdir -p "$scratch/$way home" "$scratch/$way data/icons/hicolor/16x16/apps"
  cp "$folder/desktop/bmp2planes-16.png" "$scratch/$way data/icons/hicolor/16x16/apps/other.png"
  if [ "$way" = tools ]; then
    gtk-update-icon-cache -q -f -t "$scratch/$way data/icons/hicolor"
  fi
  "${session[@]}" "HOME=$scratch/$way home" "XDG_DATA_HOME=$scratch/$way data" \
    "XDG_CONFIG_HOME=$scratch/$way config" "PATH=$bin" "$folder/add-to-desktop" >/dev/null
  [ -z "$(ls -A "$scratch/$way home")" ] || fail "$way: written into HOME with XDG_DATA_HOME set"
done
grep -q bmp2planes "$scratch/tools data/icons/hicolor/icon-theme.cache" || fail "icon cache not renewed"
diff -r -x mimeinfo.cache -x icon-theme.cache -I '^X-bmp2planes-Made-Folders=' -I '^X-bmp2planes-Data-Folder=' "$scratch/tools data" "$scratch/bare data" ||
  fail "without the refreshing tools, other files"
"${session[@]}" "HOME=$scratch/bare home" "XDG_DATA_HOME=$scratch/bare data" \
  "XDG_CONFIG_HOME=$scratch/bare config" "PATH=$scratch/bare-bin" "$folder/add-to-desktop" --remove >/dev/null
[ -z "$(cd "$scratch/bare data" && find . -name '*bmp2planes*')" ] ||
  fail "without the refreshing tools, --remove left: $(cd "$scratch/bare data" && find .)"

# A path that a desktop entry cannot hold, or that GLib would hide, is
# refused with its reason, and nothing is written.
refusals=($'two\nlines' "control character" $'ends in a line break\n' "control character" "100%" "holds a %" $'Latin-1 \xe9' "not UTF-8")
for ((i = 0; i < ${#refusals[@]}; i += 2)); do
  name=${refusals[i]} reason=${refusals[i + 1]}
  refused=$scratch/$name
  cp -r "$folder" "$refused"
  if "${session[@]}" "HOME=$scratch/refused" "PATH=$PATH" "$refused/add-to-desktop" 2>"$scratch/refusal"; then
    fail "a folder named $name was accepted"
  fi
  grep -q "$reason" "$scratch/refusal" || fail "$name refused without saying why: $(cat "$scratch/refusal")"
  [ ! -e "$scratch/refused" ] || fail "a refused run wrote into HOME"
done

echo "desktop entry: added beside the viewer, opened bitmaps through gio launch in xterm, followed a move, removed"
