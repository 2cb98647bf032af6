#!/usr/bin/env bash
# What add-to-desktop does to the user's own files: the list of defaults
# ($XDG_CONFIG_HOME/mimeapps.list) is replaced whole or not at all, on a full
# disk and when the script is killed between writing the new list and
# renaming it; and --remove gives back the data and config folders as they
# were before adding, whatever the default viewer's entry is named.
# Usage: tests/desktop_defaults_test.sh CMAKE BUILD-TREE
set -euo pipefail
cmake=$1
build=$2

. "$(dirname "$0")/support/cannot_run_here.sh"
require_tools update-desktop-database setsid unshare timeout

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
failed() {
  printf '%s\n' "$@" >&2
  status=1
}

folder=$scratch/bmp2planes
"$cmake" --install "$build" --component archive --prefix "$folder" >/dev/null

# A system picture viewer that no list makes the default, so that adding
# writes it into the user's list; $1 is its entry's name.
system_viewer() {
  mkdir -p "$scratch/system/applications" "$scratch/xdg"
  rm -f "$scratch/system/applications/"*
  printf '[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %%f\nMimeType=image/bmp;image/x-bmp;\n' \
    >"$scratch/system/applications/$1"
}

# Runs add-to-desktop, for at most 30 seconds, in a session of its own (so
# that a kill of its process group reaches it and nothing else), for the home
# $1 and the options after it; PATH may be given in $bin.
add_to_desktop() {
  local home=$1
  shift
  timeout 30 setsid -w env -i "HOME=$home" "PATH=${bin:-$PATH}" "XDG_CONFIG_DIRS=$scratch/xdg" \
    "XDG_DATA_DIRS=$scratch/system" "$folder/add-to-desktop" "$@"
}

# Every entry below a folder with its type, mode, link target and bytes.
snapshot() {
  (cd "$1" && find . -mindepth 1 -printf '%y %m %p -> %l\n' | LC_ALL=C sort &&
    find . -type f -exec sha256sum {} + | LC_ALL=C sort -k 2)
}

# Adding, then removing, gives back the home as it was, made by the command
# in each case; the viewer's entry is named with a space. A list of the
# user's own stays, even empty, and so does its section of defaults, even
# with nothing in it; a list that adding made through a link goes.
system_viewer "my viewer.desktop"
restore_cases=(
  "empty home|:"
  "own applications folder and list|mkdir -p .local/share/applications .config && printf '[Default Applications]\ntext/plain=editor.desktop\n' >.config/mimeapps.list"
  "own empty list|mkdir .config && : >.config/mimeapps.list"
  "own empty section of defaults|mkdir .config && printf '[Default Applications]\n[Added Associations]\nimage/png=editor.desktop;\n' >.config/mimeapps.list"
  "list linked to a file not there yet|mkdir .config dotfiles && ln -s ../dotfiles/mimeapps.list .config/mimeapps.list"
  "applications folder with its cache|mkdir -p .local/share/applications && printf '[Desktop Entry]\nType=Application\nName=Editor\nExec=true\nMimeType=text/plain;\n' >.local/share/applications/editor.desktop && update-desktop-database .local/share/applications"
)
for restore_case in "${restore_cases[@]}"; do
  label=${restore_case%%|*}
  home=$scratch/${label// /-}
  mkdir "$home"
  (cd "$home" && eval "${restore_case#*|}")
  before=$(snapshot "$home")
  add_to_desktop "$home" >/dev/null || failed "$label: adding failed"
  grep -qx 'image/bmp=my viewer.desktop' "$home/.config/mimeapps.list" ||
    failed "$label: adding did not keep the viewer as the default"
  said=$(add_to_desktop "$home" --remove) || failed "$label: --remove failed"
  [[ $said == Removed* ]] || failed "$label: --remove said: $said"
  diff <(printf '%s\n' "$before") <(printf '%s\n' "$(snapshot "$home")") >&2 ||
    failed "$label: after adding and removing, the home differs from before (above)"
done
[ "$status" -eq 0 ] && echo "--remove: the home as before adding, with a viewer named with a space"

system_viewer viewer.desktop
# A list of 8,192 bytes of the user's own defaults and associations.
user_list() {
  printf '[Default Applications]\ntext/plain=editor.desktop\n[Added Associations]\n'
  for ((n = 0; n < 262; ++n)); do printf 'text/x-type%04d=editor.desktop\n' "$n"; done
}
user_list >"$scratch/list"
[ "$(wc -c <"$scratch/list")" -eq 8192 ] || failed "the user's list is not 8,192 bytes"

# A full disk: the config folder is a small file system with no space left,
# holding the user's list or none. The run fails, says so, and leaves the
# config folder and the home as they were.
full_disk() {
  local list=$1 label=${1:+list} left
  local home=$scratch/full-home-${label:-none} config=$scratch/full-config-${label:-none}
  mkdir "$home" "$config"
  unshare --mount --propagation private bash -c '
    set -eu
    config=$1 list=$2
    mount -t tmpfs -o size=20k tmpfs "$config"
    [ -z "$list" ] || cp "$list" "$config/mimeapps.list"
    head -c 100000 /dev/zero >"$config/filler" 2>/dev/null || true
    shift 2
    "$@" 2>"$config.err" && echo succeeded || echo "failed $?"
    ls -A "$config" >"$config.left"
    [ -z "$list" ] || cp "$config/mimeapps.list" "$config.list"' \
    - "$config" "$list" env -i "HOME=$home" "PATH=$PATH" "XDG_CONFIG_HOME=$config" \
    "XDG_CONFIG_DIRS=$scratch/xdg" "XDG_DATA_DIRS=$scratch/system" timeout 30 "$folder/add-to-desktop" \
    >"$config.status"
  [ "$(cat "$config.status")" = "failed 1" ] || failed "on a full disk, add-to-desktop $(cat "$config.status")"
  grep -q 'cannot write a new list of defaults beside .*mimeapps.list (is the disk full?): the list stays as it was' \
    "$config.err" || failed "on a full disk it said: $(cat "$config.err")"
  left=filler
  if [ -n "$list" ]; then
    cmp "$list" "$config.list" || failed "on a full disk the list changed"
    left=$'filler\nmimeapps.list'
  fi
  [ "$(cat "$config.left")" = "$left" ] || failed "on a full disk, the config folder holds: $(cat "$config.left")"
  [ -z "$(ls -A "$home")" ] || failed "on a full disk, it went on to add: $(cd "$home" && find .)"
}
if [ "$(id -u)" -ne 0 ]; then
  cannot_run_here "the full disk case" "it mounts a file system, which needs root" || status=1
else
  full_disk "$scratch/list"
  full_disk ""
  [ "$status" -eq 0 ] && echo "a full disk: the list whole or still absent, a message that says so, nothing left"
fi

# Killed between writing the new list and renaming it: a mv on PATH kills
# the script's process group, as a closed terminal or Ctrl-C does, when it
# is about to rename a file over the list, then does nothing. The list,
# linked from elsewhere, stays whole, and no new file is left beside it.
mkdir "$scratch/kill-bin"
real_mv=$(command -v mv)
cat >"$scratch/kill-bin/mv" <<EOF
#!/bin/sh
for last; do :; done
case \$last in
*/mimeapps.list) kill -TERM 0; exit 1 ;;
esac
exec '$real_mv' "\$@"
EOF
chmod +x "$scratch/kill-bin/mv"
for action in add remove; do
  home=$scratch/kill-$action
  mkdir -p "$home/.config" "$scratch/dotfiles-$action"
  list=$scratch/dotfiles-$action/mimeapps.list
  cp "$scratch/list" "$list"
  chmod 640 "$list"
  ln -s "$list" "$home/.config/mimeapps.list"
  [ "$action" = add ] || add_to_desktop "$home" >/dev/null
  cp "$list" "$scratch/kept"
  before=$(snapshot "$home")
  options=()
  [ "$action" = add ] || options=(--remove)
  killed=0
  bin=$scratch/kill-bin:$PATH add_to_desktop "$home" "${options[@]}" >/dev/null 2>&1 || killed=$?
  [ "$killed" -eq 143 ] || failed "$action: add-to-desktop was not killed, but ended with $killed"
  cmp "$scratch/kept" "$list" || failed "$action: killed before the rename, the list changed"
  [ "$(stat -c %a "$list")" = 640 ] || failed "$action: the list's mode changed"
  [ -z "$(ls -A "$scratch/dotfiles-$action" | grep -v -x mimeapps.list)" ] ||
    failed "$action: killed, it left beside the list: $(ls -A "$scratch/dotfiles-$action")"
  diff <(printf '%s\n' "$before") <(printf '%s\n' "$(snapshot "$home")") >&2 || failed "$action: killed, it changed the home (above)"
  # Not killed, it does what it was to do, and the link stays a link.
  add_to_desktop "$home" "${options[@]}" >/dev/null || failed "$action: failed"
  [ -L "$home/.config/mimeapps.list" ] || failed "$action: the list is a link no more"
  [ "$(stat -c %a "$list")" = 640 ] || failed "$action: the new list has another mode"
  if [ "$action" = add ]; then
    grep -qx 'image/bmp=viewer.desktop' "$list" || failed "add: no default written"
  else
    cmp "$scratch/list" "$list" || failed "remove: the list is not the user's own again"
  fi
done
[ "$status" -eq 0 ] && echo "killed before the rename: the linked list whole, its mode kept, nothing left"
exit "$status"
