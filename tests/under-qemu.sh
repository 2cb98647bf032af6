#!/usr/bin/env bash
# Runs a command, a Raspberry Pi build's suite, where the kernel starts arm64
# and 32-bit ARM programs under qemu-user, as the tests start the built program by
# path and by name. It needs no root and changes nothing on the machine: the
# command runs in user, mount and PID namespaces of its own, with a
# binfmt_misc of its own (Linux 6.7 or later) where qemu-aarch64 and qemu-arm
# are registered with the flags F (the emulator opened now, so a test that
# mounts over /usr/bin still reaches it; Debian 12's qemu-user is linked
# dynamically, and finds its libraries in /usr/lib, which no test hides) and
# P (the program keeps the name it was started by). The registrations go with the namespaces, which the kernel
# takes away when their last process ends, and their processes end with this
# script, even when it is killed; two runs at once each have their own.
# Where the kernel does not allow it, the command is skipped, or in CI fails.
# Usage: tests/under-qemu.sh COMMAND...   (run at the top of the tree,
#        whatever folder it is started in, without the terminal)
#        tests/under-qemu.sh --can-run   (succeeds where the kernel allows it)
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/support/cannot_run_here.sh

binfmt=/proc/sys/fs/binfmt_misc
# ELF's header for each: 64-bit little-endian AArch64, 32-bit little-endian
# ARM, an executable or a shared object (as a position-independent program).
declare -A magic=(
  [qemu-aarch64]='\x7f\x45\x4c\x46\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
  [qemu-arm]='\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00'
)
mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

self=$PWD/tests/under-qemu.sh
# A mount namespace whose mounts reach no other, and a PID namespace whose
# /proc it mounts: its other processes end with its first.
namespaces=(unshare --mount --propagation private --pid --fork --kill-child --mount-proc)

# The stages below get ALIVE, a pipe that this script alone writes to, and
# never does: it reads as ended once the script has ended, however it ended.
case "${1:-}" in
--can-run)
  "${namespaces[@]}" --map-root-user mount -t binfmt_misc binfmt_misc "$binfmt"
  exit
  ;;
--mapped)
  # In a user namespace of its own, root there, once its users and groups
  # are mapped: for root, by the script, every one as it is outside, so
  # that the tests run as several users; for anyone else, by unshare.
  # Usage: tests/under-qemu.sh --mapped ALIVE USER GROUP COMMAND...
  alive=$2
  shift 2
  until read -r _ </proc/self/uid_map; do
    status=0
    read -r -t 0.01 -u "$alive" _ || status=$?
    [ "$status" -gt 128 ] || exit 1
  done
  exec "${namespaces[@]}" "$self" --inside "$alive" "$@"
  ;;
--inside)
  # The namespaces' first process: it sets them up and runs the command.
  # When it ends, the kernel ends every other process in them. Told that
  # the script has ended (USR1), it kills them all and ends. A PID
  # namespace's first process gets only the signals it handles: the others
  # pass each on to the command's process group, which ends its tests.
  # Usage: tests/under-qemu.sh --inside ALIVE USER GROUP COMMAND...
  alive=$2 user=$3 group=$4
  shift 4
  ended=""
  all_of_them() {
    # Every process the caller may signal: those of this PID namespace.
    [ $$ != 1 ] || kill -KILL -1 2>/dev/null || :
  }
  trap 'ended=yes; all_of_them' USR1
  # The watcher is in the process group that the script passes INT, TERM
  # and HUP on to: it ignores them, or a TERM and then a KILL of the script
  # would leave no one to end the namespaces.
  (
    trap '' INT TERM HUP
    read -r -u "$alive" _ || :
    kill -USR1 $$
  ) &
  command=""
  caught=""
  for signal in INT TERM HUP; do
    # shellcheck disable=SC2064 # each trap names its own signal
    trap "caught=$signal; [ -z \"\$command\" ] || kill -$signal -- \"-\$command\" 2>/dev/null || :" "$signal"
  done
  mount -t binfmt_misc binfmt_misc "$binfmt"
  for name in qemu-aarch64 qemu-arm; do
    emulator=$(command -v "$name") || {
      echo "$name is not installed (Debian's qemu-user)" >&2
      exit 1
    }
    printf ':%s:M::%s:%s:%s:PF' "$name" "${magic[$name]}" "$mask" "$emulator" >"$binfmt/register"
  done
  # A user other than root runs the command as themselves, in a user
  # namespace within, without the rights that set these up, as the tests
  # would run outside; its programs still start under qemu-user, through
  # this binfmt_misc.
  as_the_user=()
  [ "$user" = 0 ] || as_the_user=(unshare --user --map-user="$user" --map-group="$group")
  # In a process group of its own, where its INT is not ignored.
  [ -z "$ended" ] || exit 137
  set -m
  "${as_the_user[@]}" "$@" {alive}<&- &
  command=$!
  set +m
  [ -z "$ended" ] || all_of_them
  [ -z "$caught" ] || kill "-$caught" -- "-$command" 2>/dev/null || :
  status=0
  while :; do
    wait "$command" && status=0 || status=$?
    kill -0 "$command" 2>/dev/null || break
  done
  exit "$status"
  ;;
esac

why=$("$self" --can-run 2>&1) || {
  cannot_run_here "the suite under qemu-user ($*)" \
    "it needs binfmt_misc in a user namespace of its own (Linux 6.7 or later): ${why:-unshare failed}" ||
    exit 1
  exit 0
}

# The pipe: its one writer this script, its readers the namespaces.
exec {alive}< <(:)
exec {holds}>"/proc/self/fd/$alive"

# The namespaces in a process group of their own, which an interruption ends
# whole.
group=""
caught=""
for signal in INT TERM HUP; do
  # shellcheck disable=SC2064 # each trap names its own signal
  trap "caught=$signal; [ -z \"\$group\" ] || kill -$signal -- \"-\$group\" 2>/dev/null || :" "$signal"
done
set -m
if [ "$(id -u)" = 0 ]; then
  unshare --user "$self" --mapped "$alive" 0 0 "$@" {holds}>&- &
else
  # Any other user is root in the namespaces, which only root there may set
  # up, and runs the command as themselves.
  unshare --user --map-root-user "$self" --mapped "$alive" "$(id -u)" "$(id -g)" "$@" {holds}>&- &
fi
group=$!
set +m
if [ "$(id -u)" = 0 ]; then
  outside=$(readlink /proc/self/ns/user)
  while [ "$(readlink "/proc/$group/ns/user")" = "$outside" ]; do
    sleep 0.01
  done
  # Each user and group as it is here: all of them on the machine, or those
  # a container maps.
  for map in uid_map gid_map; do
    ranges=""
    while read -r first _ count; do
      ranges+="$first $first $count"$'\n'
    done <"/proc/self/$map"
    printf %s "$ranges" >"/proc/$group/$map"
  done
fi
[ -z "$caught" ] || kill "-$caught" -- "-$group" 2>/dev/null || :
status=0
while :; do
  wait "$group" && status=0 || status=$?
  kill -0 "$group" 2>/dev/null || break
done
# Stopped, it ends as the signal would have ended it.
[ -z "$caught" ] || exit $((128 + $(kill -l "$caught")))
exit "$status"
