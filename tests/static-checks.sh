#!/usr/bin/env bash
# Formatting of every source file, clang-tidy over the program's sources as
# the builds list them (the Windows layer too, where MinGW-w64 is
# installed), shellcheck over every tracked shell script and pyflakes over
# every tracked Python script. A finding silenced is silenced where it is,
# with a directive that gives the reason.
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/support/cannot_run_here.sh

git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
echo "clang-format: every source file is formatted"

cmake --preset default >/dev/null
# clang-tidy counts the warnings it suppressed in system headers; only
# findings matter.
tidy() { clang-tidy --quiet "$@" 2>&1 | sed '/warnings\? generated\./d'; }

# The program's sources as a build tree compiles them, from its compile
# commands: a new file in src/ is checked as soon as the build has it.
program_sources() {
  awk -v prefix="  \"file\": \"$PWD/" 'index($0, prefix) == 1 {
    file = substr($0, length(prefix) + 1)
    sub(/",?$/, "", file)
    if (file ~ /^src\//) print file
  }' "$1/compile_commands.json" | sort
}

mapfile -t sources < <(program_sources build)
tidy -p build "${sources[@]}"

# The Windows layer is checked with MinGW-w64's headers, as its build sees it.
mingw=x86_64-w64-mingw32-g++-posix
mingw_cxx=(/usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++)
if ! command -v "$mingw" >/dev/null || [ ! -d "${mingw_cxx[0]}" ]; then
  skipped="$mingw is not installed"
elif [ ! -f build-windows/compile_commands.json ]; then
  skipped="build-windows is not configured (cmake --preset windows)"
else
  # What the Windows build compiles and the Linux one does not.
  mapfile -t sources < <(comm -13 <(program_sources build) <(program_sources build-windows))
  tidy -p build-windows "${sources[@]}" \
    --extra-arg=--target=x86_64-w64-mingw32 \
    --extra-arg=-isystem"${mingw_cxx[0]}" --extra-arg=-isystem"${mingw_cxx[0]}/x86_64-w64-mingw32"
fi
if [ -n "${skipped:-}" ]; then
  cannot_run_here "clang-tidy of the Windows layer" "$skipped"
fi
echo "clang-tidy: no findings"

# The tracked scripts of a language, by their extension or their first line:
# a new script is checked as soon as it is tracked.
scripts() {
  local extension=$1 interpreter=$2 file
  git ls-files -z | while IFS= read -r -d '' file; do
    if [[ $file == *."$extension" ]] ||
      head -n 1 -- "$file" | LC_ALL=C grep -a -E "^#!.*[/ ]($interpreter)( |\$)" >/dev/null; then
      echo "$file"
    fi
  done
}

# Sourced files are followed from the folder they are sourced in, as the
# scripts do: theirs, or the tree's top after a cd.
mapfile -t shell_scripts < <(scripts sh 'bash|sh|dash')
# Both linters report before the checks fail.
findings=()
if shellcheck --external-sources --source-path=SCRIPTDIR "${shell_scripts[@]}"; then
  echo "shellcheck: no findings in ${#shell_scripts[@]} shell scripts"
else
  findings+=(shellcheck)
fi
# grep -q stops at its first match, and a writer still writing into its pipe
# then dies of SIGPIPE: under pipefail a match fails now and then, when the
# machine is busy. A grep that reads to the end, into /dev/null, does not.
# A pipe that goes on over the next line is read with it.
pipes_into_grep_q() {
  awk 'FNR == 1 { held = "" }
    { line = held $0 }
    /(^|[^|])\|[[:space:]]*$/ { held = line " "; next }
    { held = "" }
    line ~ /(^|[^|])\|[[:space:]]*(LC_ALL=C[[:space:]]+)?grep[[:space:]]+(-[a-zA-Z0-9]+[[:space:]]+)*(-[a-zA-Z0-9]*q|--quiet|--silent)/ {
      print FILENAME ":" FNR ": " line; found = 1 }
    END { exit !found }' "$@"
}
if pipes_into_grep_q "${shell_scripts[@]}"; then
  echo "grep -q at the end of a pipe: its writer can die of SIGPIPE" >&2
  findings+=("grep -q")
else
  echo "no pipe ends in grep -q"
fi

# Debian's python3-pyflakes gives pyflakes3, for the system's python3.
mapfile -t python_scripts < <(scripts py 'python3?')
if pyflakes3 "${python_scripts[@]}"; then
  echo "pyflakes: no findings in ${#python_scripts[@]} Python scripts"
else
  findings+=(pyflakes)
fi
if [ "${#findings[@]}" -gt 0 ]; then
  echo "findings from ${findings[*]}" >&2
  exit 1
fi
