#!/usr/bin/env bash
# What tests/under-qemu.sh leaves on the machine: killed by strace at each of
# its system calls in turn while its command runs, it leaves the machine's
# binfmt_misc with the entries it had and no process of its own; two runs at
# once each keep their own registrations when the other takes its away; the
# command's status is the script's, and TERM ends the command. The machine
# is one of the test's own, a user and mount namespace with a binfmt_misc
# that holds an entry of its own, which no other run on this machine
# changes.
# Usage: tests/under_qemu_test.sh UNDER-QEMU
set -euo pipefail
under_qemu=$1

. "$(dirname "$0")/support/cannot_run_here.sh"
require_tools strace qemu-aarch64 qemu-arm pgrep
if ! why=$("$under_qemu" --can-run 2>&1); then
  cannot_run_here "${0##*/}" "it needs binfmt_misc in a user namespace of its own: $why" || exit 1
  exit 77
fi
binfmt=/proc/sys/fs/binfmt_misc
if [ "${2:-}" != --machine ]; then
  exec unshare --map-root-user --mount --propagation private "$0" "$under_qemu" --machine
fi
mount -t binfmt_misc binfmt_misc "$binfmt"
echo ':sentinel:E::bmp2planes-sentinel::/bin/true:' >"$binfmt/register"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
# Its messages go to fd 3, the test's own error output: the shell's notes of
# each run that strace killed do not.
exec 3>&2
failed() {
  printf '%s\n' "$@" >&3
  status=1
}

# The machine's binfmt_misc: where it is mounted, and each entry there.
machine() {
  grep -w binfmt_misc /proc/self/mountinfo | cut -d ' ' -f 5 || true
  if [ -e "$binfmt/status" ]; then
    local entry
    for entry in "$binfmt"/*; do
      [ "$entry" = "$binfmt/register" ] || echo "$entry: $(tr '\n' ' ' <"$entry")"
    done
  fi
}
machine >"$scratch/before"

# Waits up to 10 s for every process whose command line holds $1 to end.
none_left() {
  local tries=0
  while pgrep -f -- "$1" >/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
      pgrep -a -f -- "$1" >&3
      return 1
    fi
    sleep 0.1
  done
}

# Each run's command sleeps for a time of its own, which names its processes.
run=0
next_marker() {
  run=$((run + 1))
  marker=600.$$$(printf %05d "$run")
}

# A whole run, traced, until its command is asleep.
# shellcheck disable=SC2016 # the command's own $0 and $1
command=(sh -c ': >"$0" && exec sleep "$1"')
next_marker
strace -qq -o "$scratch/trace" "$under_qemu" "${command[@]}" "$scratch/ready" "$marker" &
traced=$!
until [ -e "$scratch/ready" ]; do sleep 0.05; done
pkill -f -- "sleep $marker"
wait "$traced" || true
none_left "$marker" || failed "a run whose command ended left processes"

# A run that strace kills at call $1's occurrence $2, or else while its
# command sleeps; its processes named by $3.
kill_at() {
  local ready=$scratch/ready-$3 killed script
  strace -qq -o /dev/null -e "inject=$1:signal=SIGKILL:when=$2" \
    "$under_qemu" "${command[@]}" "$ready" "$3" >/dev/null 2>&1 &
  killed=$!
  while kill -0 "$killed" 2>/dev/null && [ ! -e "$ready" ]; do sleep 0.01; done
  if script=$(pgrep -P "$killed"); then
    kill -KILL "$script" 2>/dev/null || true
  fi
  wait "$killed" || true
  none_left "$3" || echo "killed at $1 #$2, it left processes" >>"$scratch/failures"
}

# Each call in turn from the script's first line on (strace alone traces
# it, not the namespaces), four runs at a time.
kills=0
started=""
declare -A seen=()
while IFS= read -r line; do
  case $line in
  [a-z]*\(*) ;;
  *) continue ;; # "+++ exited ..." and "--- SIG... ---" are not calls
  esac
  name=${line%%(*}
  seen[$name]=$((${seen[$name]:-0} + 1))
  [[ -n $started || $line != openat\(*\"$under_qemu\"* ]] || started=yes
  [ -n "$started" ] || continue
  next_marker
  kill_at "$name" "${seen[$name]}" "$marker" &
  kills=$((kills + 1))
  if [ $((kills % 4)) = 0 ]; then
    wait
    machine | cmp -s - "$scratch/before" ||
      failed "killed at $name #${seen[$name]} or the three calls before, it changed the machine's binfmt_misc:" "$(machine)"
  fi
done <"$scratch/trace" 2>/dev/null
wait 2>/dev/null
[ ! -s "$scratch/failures" ] || failed "$(cat "$scratch/failures")"
machine | cmp -s - "$scratch/before" || failed "killed at its last calls, it changed the machine's binfmt_misc:" "$(machine)"
[ "$kills" -gt 100 ] || failed "only $kills calls traced from the script's first line"
[ "$status" -ne 0 ] || echo "killed at each of its $kills calls: the machine's binfmt_misc as it was, no process left"

# Two runs at once: the first takes its registrations away while the
# second still runs, whose own stay.
# shellcheck disable=SC2016 # the command's own $0
"$under_qemu" sh -c 'echo -1 >/proc/sys/fs/binfmt_misc/qemu-aarch64 && echo -1 >/proc/sys/fs/binfmt_misc/qemu-arm &&
  : >"$0"' "$scratch/first" &
first=$!
# shellcheck disable=SC2016 # the command's own $0
"$under_qemu" sh -c 'until [ -e "$0" ]; do sleep 0.05; done && ls /proc/sys/fs/binfmt_misc' "$scratch/first" \
  >"$scratch/second" &
second=$!
wait "$first" || failed "the first of two runs failed"
wait "$second" || failed "the second of two runs failed"
[ "$(tr '\n' ' ' <"$scratch/second")" = "qemu-aarch64 qemu-arm register status " ] ||
  failed "beside another run, a run's binfmt_misc held: $(cat "$scratch/second")"

# The command's status, and TERM, which reaches the command and ends the run.
code=0
"$under_qemu" sh -c 'exit 3' || code=$?
[ "$code" = 3 ] || failed "a command's status 3 came back as $code"
next_marker
"$under_qemu" "${command[@]}" "$scratch/ready-$marker" "$marker" &
stopped=$!
until [ -e "$scratch/ready-$marker" ]; do sleep 0.05; done
kill -TERM "$stopped"
code=0
wait "$stopped" || code=$?
[ "$code" = 143 ] || failed "stopped with TERM, it ended with $code"
none_left "$marker" || failed "stopped with TERM, it left processes"
# TERM and then KILL, as timeout -k and service managers stop a job, with a
# command that ignores TERM: the run still ends whole.
next_marker
# shellcheck disable=SC2016 # the command's own $0 and $1
"$under_qemu" sh -c 'trap "" TERM && : >"$0" && exec sleep "$1"' "$scratch/ready-$marker" "$marker" &
stopped=$!
until [ -e "$scratch/ready-$marker" ]; do sleep 0.05; done
kill -TERM "$stopped"
sleep 0.5
kill -KILL "$stopped"
wait "$stopped" 2>/dev/null || :
if ! none_left "$marker"; then
  failed "stopped with TERM and then KILL, it left processes"
  pkill -KILL -f -- "$marker" || :
fi
machine | cmp -s - "$scratch/before" || failed "a run changed the machine's binfmt_misc:" "$(machine)"
[ "$status" -ne 0 ] || echo "two runs at once, each with its own registrations; a command's status; TERM; TERM then KILL"
exit "$status"
