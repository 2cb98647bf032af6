#!/usr/bin/env bash
# Runs a Windows program under Wine, in the build tree's own prefix:
#   wine-run.sh PREFIX WINE PROGRAM [ARGUMENTS...]
# The Wine server is kept running, so that each start costs a fraction of a
# second. When this call starts it, the server and Wine's background services
# are started with none of the caller's files open: they would hold a test
# runner's pipes open and keep it waiting for them. A lock makes parallel
# tests wait until the services are up, so that none of them starts its own.
# A program whose output goes to pipes or files, as a test runner gives it,
# reads a pseudo-terminal of its own: Wine then gives it a console, as Windows
# gives every console program one, and no key typed into the session's
# terminal, nor parallel tests changing one terminal's mode, reaches it.
prefix=$1
wine=$2
shift 2
export WINEPREFIX="$prefix" WINEDEBUG=-all
mkdir -p "$prefix"
(
  for fd in $(ls "/proc/$BASHPID/fd"); do
    [ "$fd" -gt 2 ] && eval "exec $fd>&-"
  done
  exec 9>"$prefix/.start-lock"
  flock 9
  # The server and the services must not hold the lock.
  if wineserver -p 9>&-; then
    "$wine" cmd /c exit 9>&-
  fi
) </dev/null >/dev/null 2>&1
if [ ! -t 1 ] && [ ! -t 2 ] && command -v python3 >/dev/null; then
  exec python3 -c 'import os, pty, sys
master, slave = pty.openpty()
os.set_inheritable(master, True)
os.dup2(slave, 0)
os.execvp(sys.argv[1], sys.argv[1:])' "$wine" "$@"
fi
exec "$wine" "$@"
