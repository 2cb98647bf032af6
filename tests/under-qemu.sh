#!/usr/bin/env bash
# Runs a command, a Raspberry Pi build's suite, where the kernel starts arm64
# and armhf programs under qemu-user, as the tests start the built program by
# path and by name: binfmt_misc mounted, and qemu-aarch64 and qemu-arm
# registered with the flags F (the emulator opened now, so a test that mounts
# over /usr/bin still reaches it) and P (the program keeps the name it was
# started by). What it mounts or registers it takes away again when the
# command ends, fails or is interrupted; what the machine had, it leaves as it
# found it. Without root or binfmt_misc the command is skipped, or in CI fails.
# Usage: tests/under-qemu.sh COMMAND...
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

mounted=""
registered=()
command_group=""
# Ends the command if it still runs, then takes away what this script added.
clean_up() {
  if [ -n "$command_group" ]; then
    kill -TERM -- "-$command_group" 2>/dev/null || true
    wait "$command_group" 2>/dev/null || true
  fi
  local name
  for name in "${registered[@]}"; do
    echo -1 >"$binfmt/$name" || echo "could not remove $binfmt/$name, which this run registered" >&2
  done
  if [ -n "$mounted" ]; then
    umount "$binfmt" || echo "could not unmount $binfmt, which this run mounted" >&2
  fi
}
trap clean_up EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

why=""
if [ "$(id -u)" != 0 ]; then
  why="root, to set up binfmt_misc"
elif ! grep -qw binfmt_misc /proc/filesystems; then
  why="binfmt_misc, which this kernel lacks"
fi
# Another clone's run at the same time would find this run's registrations,
# take them for the machine's, and lose them when this run takes them away:
# runs on one machine take turns, each holding a lock on the emulator itself,
# which every clone shares and none writes.
if [ -z "$why" ]; then
  lock=$(command -v qemu-aarch64) || {
    echo "qemu-aarch64 is not installed (Debian's qemu-user)" >&2
    exit 1
  }
  exec 9<"$lock"
  flock -w 900 9 || {
    echo "another run under qemu-user held $lock for 15 minutes" >&2
    exit 1
  }
fi
if [ -z "$why" ] && [ ! -e "$binfmt/register" ]; then
  if mount -t binfmt_misc binfmt_misc "$binfmt"; then
    mounted=yes
  else
    why="binfmt_misc, which could not be mounted here"
  fi
fi
if [ -n "$why" ]; then
  cannot_run_here "the suite under qemu-user ($*)" "it needs $why" || exit 1
  exit 0
fi

for name in qemu-aarch64 qemu-arm; do
  emulator=$(command -v "$name") || {
    echo "$name is not installed (Debian's qemu-user)" >&2
    exit 1
  }
  if [ -e "$binfmt/$name" ]; then
    echo "$binfmt/$name: as the machine has it: $(tr '\n' ' ' <"$binfmt/$name")"
    continue
  fi
  printf ':%s:M::%s:%s:%s:PF' "$name" "${magic[$name]}" "$mask" "$emulator" >"$binfmt/register"
  registered+=("$name")
done

# The command in a process group of its own, which an interruption ends whole.
set -m
"$@" &
command_group=$!
set +m
status=0
wait "$command_group" || status=$?
command_group=""
exit "$status"
