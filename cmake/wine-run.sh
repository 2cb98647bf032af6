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
#
# Wine writes only into the prefix, never into the caller's home. It runs
# with a home of its own there ($PREFIX/home, and no XDG folders of the
# caller's): a new prefix links its user's Documents, Desktop and other
# folders to the home, and tests copy programs into Documents. Once the
# prefix is up, each of those links is replaced by a folder of the prefix;
# so are the links of a prefix made before, which may lead into the caller's
# own home. Wine's menu builder is off: it would add menus, file types and
# launchers to the desktop.
# A caller that types into the program sets WINE_RUN_KEEP_INPUT, and the
# program reads what it is given.
#
# Wine runs with the address space laid out the same at every start
# (setarch -R). Debian's Wine comes without the preloader that keeps Windows'
# fixed addresses free, so a randomised layout now and then takes one: that
# start fails with "failed to map the shared user data", and the program that
# started it gets an internal error (1359) from CreateProcess.
prefix=$1
wine=$2
shift 2
if setarch -R true 2>/dev/null; then
  fixed_layout=(setarch -R)
else
  fixed_layout=()
fi
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
export HOME="$prefix/home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
mkdir -p "$HOME"
(
  for fd in "/proc/$BASHPID/fd"/*; do
    fd=${fd##*/}
    [ "$fd" -gt 2 ] && eval "exec $fd>&-"
  done
  exec 9>"$prefix/.start-lock"
  flock 9
  # The server and the services must not hold the lock.
  if wineserver -p 9>&-; then
    "${fixed_layout[@]}" "$wine" cmd /c exit 9>&-
  fi
  for link in "$prefix"/drive_c/users/*/*; do
    if [ -L "$link" ]; then
      rm "$link" && mkdir "$link"
    fi
  done
) </dev/null >/dev/null 2>&1
if [ -z "${WINE_RUN_KEEP_INPUT:-}" ] && [ ! -t 1 ] && [ ! -t 2 ] && command -v python3 >/dev/null; then
  exec python3 -c 'import os, pty, sys
master, slave = pty.openpty()
os.set_inheritable(master, True)
os.dup2(slave, 0)
os.execvp(sys.argv[1], sys.argv[1:])' "${fixed_layout[@]}" "$wine" "$@"
fi
exec "${fixed_layout[@]}" "$wine" "$@"
