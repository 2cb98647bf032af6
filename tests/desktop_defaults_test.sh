#!/usr/bin/env bash
# What add-to-desktop does to the user's own files: whatever stops adding or
# removing (a kill at each of their steps, a full data folder, a full config
# folder), --remove then gives back the home as it was before adding, every
# path with its mode and bytes, whatever the default viewer's entry is named;
# and the list of defaults ($XDG_CONFIG_HOME/mimeapps.list) keeps its bytes
# where nothing in them changes, the lack of a last line break too.
# Usage: tests/desktop_defaults_test.sh CMAKE BUILD-TREE
set -euo pipefail
cmake=$1
build=$2

# shellcheck source-path=SCRIPTDIR source=support/cannot_run_here.sh
. "$(dirname "$0")/support/cannot_run_here.sh"
# shellcheck source-path=SCRIPTDIR source=support/failed.sh
. "$(dirname "$0")/support/failed.sh"
require_tools update-desktop-database gtk-update-icon-cache setsid setpriv unshare timeout strace truncate

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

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
# $1 and the options after it; PATH may be given in $bin, a command to run it
# under in the array $under, and more of its environment in the array $settings.
under=()
settings=()
add_to_desktop() {
  local home=$1
  shift
  "${under[@]}" timeout 30 setsid -w env -i "HOME=$home" "PATH=${bin:-$PATH}" "XDG_CONFIG_DIRS=$scratch/xdg" \
    "XDG_DATA_DIRS=$scratch/system" "${settings[@]}" "$folder/add-to-desktop" "$@"
}

# Every entry below a folder with its type, mode, link target and bytes.
snapshot() {
  (cd "$1" && find . -mindepth 1 -printf '%y %m %p -> %l\n' | LC_ALL=C sort &&
    find . -type f -exec sha256sum {} + | LC_ALL=C sort -k 2)
}
# Whether the folder $1 is as the snapshot $2 says; $3 says when, for the message.
same_as() {
  local now
  now=$(snapshot "$1")
  if [ "$now" != "$2" ]; then
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$now") >&2 || true
    failed "$3: the home differs from before adding (above)"
  fi
}

# Adding, then removing, gives back the home as it was, made by the command
# in each case; the viewer's entry is named with a space. A list of the
# user's own stays, even empty, and so does its section of defaults, even
# with nothing in it; a list that adding made through a link goes; a list
# whose last line has no line break, with or without a section of
# defaults, gets its bytes back.
system_viewer "my viewer.desktop"
restore_cases=(
  "empty home|:"
  "own applications folder and list|mkdir -p .local/share/applications .config && printf '[Default Applications]\ntext/plain=editor.desktop\n' >.config/mimeapps.list"
  "own empty list|mkdir .config && : >.config/mimeapps.list"
  "own empty section of defaults|mkdir .config && printf '[Default Applications]\n[Added Associations]\nimage/png=editor.desktop;\n' >.config/mimeapps.list"
  "own list without a last line break|mkdir .config && printf '[Added Associations]\nimage/png=editor.desktop;' >.config/mimeapps.list"
  "own section of defaults, no last line break|mkdir .config && printf '[Default Applications]\ntext/plain=editor.desktop\n[Added Associations]\nimage/png=editor.desktop;' >.config/mimeapps.list"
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
  same_as "$home" "$before" "$label: after adding and removing"
done
# An entry that an earlier release added names no data folder: --remove
# still takes it as this folder's.
home=$scratch/earlier-release
mkdir "$home"
before=$(snapshot "$home")
add_to_desktop "$home" >/dev/null
sed -i '/^X-bmp2planes-Data-Folder=/d' "$home/.local/share/applications/bmp2planes.desktop"
add_to_desktop "$home" --remove >/dev/null || failed "an earlier release's entry: --remove failed"
same_as "$home" "$before" "an earlier release's entry, removed"
[ "$status" -eq 0 ] && echo "--remove: the home as before adding, with a viewer named with a space or an earlier release's entry"

# Stopped at each step. The steps are the commands that the script runs:
# strace names them in whole runs of adding and removing, and each goes on
# PATH as a wrapper that counts the commands run and, at the one chosen,
# sends the signal to the script's process group. The home is made again
# for each run, by the same path, as the record names folders by full path.
system_viewer viewer.desktop
home=$scratch/stopped-home
kill_cases=(
  "empty home|:"
  "list of the user's own, linked, without a last line break|mkdir .config dotfiles && printf '[Default Applications]\ntext/plain=editor.desktop\n[Added Associations]\nimage/png=editor.desktop;' >dotfiles/mimeapps.list && chmod 640 dotfiles/mimeapps.list && ln -s ../dotfiles/mimeapps.list .config/mimeapps.list"
)
fresh_home() {
  rm -rf "$home"
  mkdir "$home"
  (cd "$home" && eval "$1")
}
# A step takes the first number free in the folder counted: a file made only
# where there is none (noclobber), which two steps at once cannot both make.
cat >"$scratch/step" <<EOF
#!/bin/sh
PATH='$PATH'
set -C
n=1
until { true >'$scratch/counted/'\$n; } 2>/dev/null; do n=\$((n + 1)); done
read -r at signal <'$scratch/chosen'
if [ "\$n" = "\$at" ]; then
  : >'$scratch/stopped'
  kill -s "\$signal" 0
  exit 1
fi
exec "\${0##*/}" "\$@"
EOF
chmod +x "$scratch/step"
# The wrappers of the commands that adding and removing run in the home made by $1.
wrap_steps() {
  local name
  rm -rf "$scratch/steps" "$scratch/trace"
  mkdir "$scratch/steps"
  fresh_home "$1"
  under=(strace -f -qq -e trace=execve -e signal=none -A -o "$scratch/trace")
  { add_to_desktop "$home" && add_to_desktop "$home" --remove; } >/dev/null || failed "adding and removing under strace failed"
  under=()
  while read -r name; do
    case $name in add-to-desktop | env | setsid | timeout) ;; *) ln -s "$scratch/step" "$scratch/steps/$name" ;; esac
  done < <(sed -n 's/^[0-9]* *execve("\([^"]*\)".*/\1/p' "$scratch/trace" | sed 's|.*/||' | sort -u)
}
# Runs add-to-desktop with the options given, through the wrappers, stopped
# by the signal $signal at its step $at, and puts how many steps it ran in $steps.
# Where it was not stopped, says so; never stopped (at 0), it must succeed
# without a word on stderr, which a command with no wrapper would give.
stopped_run() {
  rm -rf "$scratch/counted"
  mkdir "$scratch/counted"
  echo "$at $signal" >"$scratch/chosen"
  rm -f "$scratch/stopped"
  local ended=0
  (bin=$scratch/steps add_to_desktop "$home" "$@" >/dev/null 2>"$scratch/said") 2>/dev/null || ended=$?
  if [ "$at" -eq 0 ]; then
    if [ "$ended" -ne 0 ] || [ -s "$scratch/said" ]; then
      failed "$label: through the wrappers, it ended with $ended and said: $(cat "$scratch/said")"
    fi
  elif [ ! -e "$scratch/stopped" ]; then
    failed "$label: $action was not stopped at step $at"
  fi
  local counted=("$scratch/counted"/*)
  steps=${#counted[@]}
  [ -e "${counted[0]}" ] || steps=0
}

pick_signal() {
  signal=KILL
  if [ "$kind" = caught ]; then
    local caught=(HUP INT TERM)
    signal=${caught[at % 3]}
  fi
}
started=$SECONDS
for kill_case in "${kill_cases[@]}"; do
  label=${kill_case%%|*}
  wrap_steps "${kill_case#*|}"
  fresh_home "${kill_case#*|}"
  before=$(snapshot "$home")
  # A whole run through the wrappers counts the steps, and does what a run without them does.
  at=0 signal=KILL
  action=adding
  stopped_run
  adding_steps=$steps
  added=$(snapshot "$home")
  cp -a "$home" "$scratch/added-home"
  action=removing
  stopped_run --remove
  removing_steps=$steps
  same_as "$home" "$before" "$label: removed through the wrappers"
  fresh_home "${kill_case#*|}"
  add_to_desktop "$home" >/dev/null
  [ "$added" = "$(snapshot "$home")" ] || failed "$label: adding through the wrappers made another home"
  if [ "$adding_steps" -lt 10 ] || [ "$removing_steps" -lt 5 ]; then
    failed "$label: $adding_steps steps counted in adding, $removing_steps in removing"
  fi

  # A KILL, and the signals that the script catches (HUP, INT and TERM) in turn.
  for kind in KILL caught; do
    action=adding
    for ((at = 1; at <= adding_steps; ++at)); do
      pick_signal
      fresh_home "${kill_case#*|}"
      stopped_run
      # A signal caught: the first adding takes back what it did before it ends.
      [ "$signal" = KILL ] || same_as "$home" "$before" "$label: adding, $signal at step $at"
      # After a kill, adding again must take over what the stopped run did.
      if [ "$signal" = KILL ] && [ $((at % 2)) -eq 0 ]; then
        add_to_desktop "$home" >/dev/null || failed "$label: adding again after a $signal at step $at failed"
      fi
      add_to_desktop "$home" --remove >/dev/null || failed "$label: --remove after a $signal at step $at failed"
      same_as "$home" "$before" "$label: adding, $signal at step $at, then --remove"
    done
    action=removing
    for ((at = 1; at <= removing_steps; ++at)); do
      pick_signal
      rm -rf "$home"
      cp -a "$scratch/added-home" "$home"
      stopped_run --remove
      add_to_desktop "$home" --remove >/dev/null || failed "$label: --remove after a $signal at step $at failed"
      same_as "$home" "$before" "$label: removing, $signal at step $at, then --remove"
    done
  done
  rm -rf "$scratch/added-home"
done
[ "$status" -eq 0 ] &&
  echo "killed or stopped at each step of adding and removing: a later --remove gives back the home ($((SECONDS - started)) s)"

# Stopped inside the desktop's cache tools, as they write their cache: a
# wrapper on PATH runs the tool under strace, which kills it as it renames
# the new cache into place, leaving the file it wrote, and then signals the
# script's process group. The tool, the signal, whether adding or removing,
# and the home before adding.
icon_theme="mkdir -p .local/share/icons/hicolor/48x48/apps && : >.local/share/icons/hicolor/48x48/apps/editor.png"
icon_theme+=" && gtk-update-icon-cache -q -f -t .local/share/icons/hicolor"
inside_cases=(
  "update-desktop-database KILL adding :"
  "update-desktop-database INT adding :"
  "update-desktop-database TERM adding mkdir -p .local/share/applications"
  "update-desktop-database KILL removing mkdir -p .local/share/applications && update-desktop-database .local/share/applications"
  "gtk-update-icon-cache KILL adding $icon_theme"
  "gtk-update-icon-cache HUP removing $icon_theme"
)
mkdir "$scratch/inside"
for inside_case in "${inside_cases[@]}"; do
  read -r tool signal action setup <<<"$inside_case"
  label="$signal inside $tool while $action"
  rm -f "$scratch/inside/"*
  cat >"$scratch/inside/$tool" <<EOF
#!/bin/sh
PATH='$PATH'
strace -qq -o /dev/null -e inject=rename,renameat,renameat2:signal=KILL $tool "\$@"
echo \$? >'$scratch/inside-ended'
kill -s $signal 0
EOF
  chmod +x "$scratch/inside/$tool"
  rm -f "$scratch/inside-ended"
  fresh_home "$setup"
  before=$(snapshot "$home")
  options=()
  if [ "$action" = removing ]; then
    add_to_desktop "$home" >/dev/null
    options=(--remove)
  fi
  if bin=$scratch/inside:$PATH add_to_desktop "$home" "${options[@]}" >/dev/null 2>&1; then
    failed "$label: it was not stopped"
  fi
  [ "$(cat "$scratch/inside-ended" 2>/dev/null)" = 137 ] || failed "$label: $tool was not killed as it renamed its cache"
  if [ "$action" = adding ] && [ "$signal" != KILL ]; then same_as "$home" "$before" "$label"; fi
  add_to_desktop "$home" --remove >/dev/null || failed "$label: --remove after it failed"
  same_as "$home" "$before" "$label, then --remove"
done
[ "$status" -eq 0 ] && echo "killed inside update-desktop-database or gtk-update-icon-cache: a later --remove gives back the home"

# As other users, by number (root runs them through setpriv), in a folder
# that all may write in, as /tmp is: the victim, 5001, whose home is there,
# and 5002, who puts there, before the victim adds and removes, a record
# that names the victim's data folder and would have --remove delete the
# victim's list, an empty folder of theirs and all that adding made, or a
# copy of a record, or of the list, that the victim could not delete. Adding takes no record
# from a folder others may write in and puts none there: where its place
# would be one, it refuses. The victim's home is 775 with the group of the
# victim's own number, which is the victim's own. The shared folder, the
# victim's home and the planted files, byte for byte, are as before.
# The users run the programs on PATH, from folders they may enter: a folder
# of PATH that only root may enter, as a test's own folder of links may be,
# is given as a copy of its links in a folder of the test's that they may.
users_path=""
as_user() { PATH=$users_path setpriv "--reuid=$1" "--regid=$1" --clear-groups "${@:2}"; }
# The label, the folder (below the victim's home) that the victim makes and
# gives the mode (and group) after it, the data folder, which may be there,
# the folder in which 5002 plants, what 5002 plants, and what adding says on
# failing (nothing: it succeeds).
plant_cases=(
  "a record beside the home|||.|record|"
  "a copy of a record beside the home|||.|copy|"
  "a copy of the list beside the file that the victim's list links to|||.|list-copy|"
  "a record in a folder of the victim's that all may write in|open 1777|victim/open/data|victim/open|record|"
  "a record in a folder of the victim's that 5002's group may write in|team 2775 5002|victim/team/data|victim/team|record|"
  "a data folder, not there yet, beside the home||data|.|record|cannot keep the record of what adding changes in $scratch/shared: it is not yours, or others may write in it. Make the folder $scratch/shared/data/applications yourself first"
)
if [ "$(id -u)" -ne 0 ]; then
  cannot_run_here "the cases of several users" "setpriv needs root" || status=1
else
  chmod 755 "$scratch"
  IFS=: read -ra path_folders <<<"$PATH"
  for path_folder in "${path_folders[@]}"; do
    if setpriv --reuid=5001 --regid=5001 --clear-groups test -x "$path_folder"; then
      users_path+="${users_path:+:}$path_folder"
    else
      [ -d "$scratch/users-bin" ] || mkdir -m 755 "$scratch/users-bin"
      cp -Pn "$path_folder"/* "$scratch/users-bin/" 2>/dev/null || :
      users_path+="${users_path:+:}$scratch/users-bin"
    fi
  done
  bin=$users_path
  for plant_case in "${plant_cases[@]}"; do
    IFS='|' read -r label made data_folder planted_in planted expected <<<"$plant_case"
    shared=$scratch/shared
    rm -rf "$shared"
    mkdir -m 1777 "$shared"
    home=$shared/victim
    as_user 5001 mkdir -m 775 "$home"
    as_user 5001 mkdir "$home/.config" "$home/empty"
    printf '[Default Applications]\nimage/png=editor.desktop\n' | as_user 5001 tee "$home/.config/mimeapps.list" >/dev/null
    if [ -n "$made" ]; then
      read -r name mode group <<<"$made"
      as_user 5001 mkdir -p "$home/$name/data"
      [ -z "$group" ] || chown ":$group" "$home/$name"
      chmod "$mode" "$home/$name"
    fi
    data=$home/.local/share
    settings=()
    if [ -n "$data_folder" ]; then
      data=$shared/$data_folder
      settings=("XDG_DATA_HOME=$data")
    fi
    # The folders from the data folder up to the planted file's, which the
    # record says adding made, so that the record is where it is to be.
    place=$shared/$planted_in
    place=${place%/.}
    folders="applications;"
    up=$data
    while [ "$up" != "$place" ]; do
      folders+="$up;"
      up=${up%/*}
    done
    file=$place/.bmp2planes-desktop-record
    case $planted in
    copy) file+=.new1 ;;
    list-copy)
      # The victim's list is a link to a file of theirs in the shared folder.
      as_user 5001 mv "$home/.config/mimeapps.list" "$shared/victim.list"
      as_user 5001 ln -s ../../victim.list "$home/.config/mimeapps.list"
      file=$shared/victim.list.new1
      ;;
    esac
    printf '%s\n' "X-bmp2planes-Data-Folder=$data" "X-bmp2planes-Made-Folders=$folders$home/empty;" \
      "X-bmp2planes-Kept-Defaults=image/png=editor.desktop;" | as_user 5002 tee "$file" >/dev/null
    before=$(snapshot "$shared")
    under=(as_user 5001)
    if add_to_desktop "$home" >/dev/null 2>"$scratch/said"; then
      [ -z "$expected" ] || failed "$label: adding succeeded"
    else
      if [ -z "$expected" ] || ! grep -qF -- "$expected" "$scratch/said"; then failed "$label: adding said: $(cat "$scratch/said")"; fi
    fi
    add_to_desktop "$home" --remove >/dev/null 2>"$scratch/said" || failed "$label: --remove said: $(cat "$scratch/said")"
    same_as "$shared" "$before" "$label: after adding and removing"
    if [ -n "$expected" ]; then
      # As the message asks: made by the victim, the applications folder is the record's place.
      as_user 5001 mkdir -p "$data/applications"
      before=$(snapshot "$shared")
      add_to_desktop "$home" >/dev/null 2>"$scratch/said" || failed "$label: adding, the folder made, said: $(cat "$scratch/said")"
      add_to_desktop "$home" --remove >/dev/null || failed "$label: --remove, the folder made, failed"
      same_as "$shared" "$before" "$label: the folder made, after adding and removing"
    fi
    under=()
    settings=()
  done
  [ "$status" -eq 0 ] && echo "another user's record or copy in a folder that others may write in: neither taken nor deleted"

  # A config folder that the user may not write in (root may write in any),
  # without a list or with one: adding fails with its own message and status,
  # and takes back what it did.
  for list in none own; do
    home=$scratch/read-only-$list
    rm -rf "$home"
    mkdir "$home"
    chown 5001:5001 "$home"
    as_user 5001 mkdir "$home/.config"
    [ "$list" = none ] || printf '[Added Associations]\nimage/png=editor.desktop;\n' | as_user 5001 tee "$home/.config/mimeapps.list" >/dev/null
    chmod 555 "$home/.config"
    before=$(snapshot "$home")
    ended=0
    under=(as_user 5001)
    add_to_desktop "$home" >/dev/null 2>"$scratch/said" || ended=$?
    under=()
    if [ "$ended" -ne 1 ] || ! grep -q "add-to-desktop: cannot write a new list of defaults beside $home/.config/mimeapps.list" "$scratch/said"; then
      failed "a read-only config folder, list: $list: adding ended with $ended and said: $(cat "$scratch/said")"
    fi
    same_as "$home" "$before" "a read-only config folder, list: $list: after adding failed"
  done
  [ "$status" -eq 0 ] && echo "a read-only config folder: the script's own message and status, and the home as before"
  unset bin
fi

# A list of 8,192 bytes of the user's own defaults and associations.
user_list() {
  printf '[Default Applications]\ntext/plain=editor.desktop\n[Added Associations]\n'
  for ((n = 0; n < 262; ++n)); do printf 'text/x-type%04d=editor.desktop\n' "$n"; done
}
user_list >"$scratch/list"
[ "$(wc -c <"$scratch/list")" -eq 8192 ] || failed "the user's list is not 8,192 bytes"

# A full folder: the data or config folder is a small file system of its
# own, with $pages pages left, filled before adding or before removing; the
# config folder holds the user's list. A run that fails says why, and a
# first adding that fails leaves the folders as they were; the run after
# it, or after the space is given back, gives back the home as before adding.
# shellcheck disable=SC2317 # run in a mount namespace of its own, through declare -f
full_folder() {
  local root=$1 which=$2 pages=$3 when=$4 expected=$5
  mkdir -p "$root/home" "$root/data" "$root/config"
  mount -t tmpfs -o size=64k tmpfs "$root/$which"
  cp "$scratch/list" "$root/config/mimeapps.list"
  fill() {
    head -c 1000000 /dev/zero >"$root/$which/filler" 2>/dev/null || true
    truncate -s "-$((pages * 4096))" "$root/$which/filler"
  }
  run() {
    env -i "HOME=$root/home" "PATH=$PATH" "XDG_DATA_HOME=$root/data" "XDG_CONFIG_HOME=$root/config" \
      "XDG_CONFIG_DIRS=$scratch/xdg" "XDG_DATA_DIRS=$scratch/system" timeout 30 "$folder/add-to-desktop" "$@"
  }
  # The folders, the filler aside.
  state() { snapshot "$root" | grep -v '/filler'; }
  local before said
  before=$(state)
  if [ "$when" = adding ]; then
    fill
    if run >/dev/null 2>"$root.err"; then echo "adding succeeded"; fi
    grep -q -- "$expected" "$root.err" || echo "adding said: $(cat "$root.err")"
    [ "$before" = "$(state)" ] || echo "the failed adding changed the folders: $(state)"
    said=$(run --remove) || echo "--remove failed"
    [[ $said == Nothing* ]] || echo "--remove said: $said"
  else
    run >/dev/null || echo "adding failed"
    fill
    if run --remove >/dev/null 2>"$root.err"; then
      [ -z "$expected" ] || echo "removing succeeded"
    else
      grep -q -- "${expected:-succeeds}" "$root.err" || echo "removing said: $(cat "$root.err")"
    fi
    rm "$root/$which/filler"
    run --remove >/dev/null || echo "--remove after the space was given back failed"
  fi
  [ "$before" = "$(state)" ] || echo "the folders differ from before adding: $(state)"
}
# Which folder is full, the pages left, when, and the message expected (none: success).
full_cases=(
  "data 0 adding cannot write .*record.* (is the disk full?): nothing was changed"
  "data 1 adding (is the disk full?)"
  "config 0 adding cannot write a new list of defaults beside .*mimeapps.list (is the disk full, or the folder read-only?): the list stays as it was"
  "data 0 removing "
  "config 0 removing cannot write a new list of defaults beside .*mimeapps.list (is the disk full, or the folder read-only?): the list stays as it was"
)
if [ "$(id -u)" -ne 0 ]; then
  cannot_run_here "the full folder cases" "they mount a file system, which needs root" || status=1
else
  n=0
  for full_case in "${full_cases[@]}"; do
    read -r which pages when expected <<<"$full_case"
    n=$((n + 1))
    found=$(unshare --mount --propagation private bash -c "$(declare -p scratch folder; declare -f snapshot full_folder); full_folder \"\$@\"" \
      - "$scratch/full-$n" "$which" "$pages" "$when" "$expected" 2>&1) ||
      failed "$which folder full while $when: the run failed"
    [ -z "$found" ] || failed "$which folder full ($pages pages left) while $when: $found"
  done
  [ "$status" -eq 0 ] && echo "a full data or config folder: a message that says so, and the home as before adding"
fi
exit "$status"
