#!/bin/sh
# Runs a Windows program under Wine, in the build tree's own prefix:
#   wine-run.sh PREFIX WINE PROGRAM [ARGUMENTS...]
# The Wine server is kept running, so that each start costs a fraction of a
# second. When this call starts it, Wine's background services are started
# first with no pipe of the caller's open: they would inherit it and keep a
# test runner waiting for them.
prefix=$1
wine=$2
shift 2
export WINEPREFIX="$prefix" WINEDEBUG=-all
mkdir -p "$prefix"
if wineserver -p </dev/null >/dev/null 2>&1; then
  "$wine" cmd /c exit </dev/null >/dev/null 2>&1
fi
exec "$wine" "$@"
