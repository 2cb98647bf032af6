#!/usr/bin/env bash
# The make recipe, exactly as the Linux README shows it: saved alone as a folder's
# Makefile and run with no target named, it converts every sprite there into
# its own .c. Each conversion writes the one code.c beside the program, so
# unless the recipe keeps them apart under -j, a sprite's .c can end up
# holding another sprite's arrays; and with -k one bad sprite must not keep
# the others from being converted.
# Usage: tests/make_recipe_test.sh PROGRAM README...
set -euo pipefail
program=$1
shift

. "$(dirname "$0")/support/cannot_run_here.sh"
require_tools make flock

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A folder name with a space, as a user's may have.
tools="$scratch/my tools"
mkdir "$tools"
cp "$program" "$tools/bmp2planes"

# Each README's one make block, as a user copies it; all must be the same.
make_block() {
  sed -n '/^```make$/,/^```$/{/^```/d;p}' "$1"
}
make_block "$1" >"$scratch/Makefile"
if [ ! -s "$scratch/Makefile" ]; then
  echo "no make block in $1" >&2
  exit 1
fi
for readme in "$@"; do
  if ! diff "$scratch/Makefile" <(make_block "$readme") >&2; then
    echo "the make block of $readme differs from that of $1" >&2
    exit 1
  fi
done

# The sprites are copies of the example under names of their own: each one's
# .c is the example's code.c, examples/arrow.code.c, with the arrays named
# after that sprite.
examples=$(cd "$(dirname "$0")/../examples" && pwd)
make_sprite() {
  local file=$1 name
  name=$(basename "$file" .bmp)
  cp "$examples/arrow.bmp" "$file"
  sed "s/arrow\[\]/$name[]/g" "$examples/arrow.code.c" >"${file%.bmp}.expected"
}

# Makes a folder of COUNT sprites with the recipe as its Makefile, and a
# file of each sprite's expected .c beside it.
sprite_folder() {
  local folder=$1 count=$2 n
  mkdir "$folder"
  cp "$scratch/Makefile" "$folder/Makefile"
  for ((n = 1; n <= count; ++n)); do
    make_sprite "$folder/sprite$n.bmp"
  done
}

status=0
# Fails the test unless every sprite in the folder has its own arrays in its .c.
check_converted() {
  local folder=$1 expected_file
  for expected_file in "$folder"/*.expected; do
    if ! cmp -s "$expected_file" "${expected_file%.expected}.c"; then
      echo "$(basename "${expected_file%.expected}").c does not hold its sprite's arrays:" >&2
      head -c 80 "${expected_file%.expected}.c" >&2 2>/dev/null || echo "(missing)" >&2
      echo >&2
      status=1
    fi
  done
}

# As the README says: make -j4 in the folder, BMP2PLANES pointing at the
# program. The recipe's lines are not echoed: a good run prints nothing.
sprite_folder "$scratch/parallel" 8
printed=$(cd "$scratch/parallel" && make -j4 BMP2PLANES="$tools/bmp2planes" </dev/null 2>&1)
check_converted "$scratch/parallel"
if [ -n "$printed" ]; then
  echo "make -j4 printed:" >&2
  echo "$printed" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "make -j4: each of eight sprites' .c holds its own arrays, silently"

# Sprites from someone else: a name is a name, never a command for the shell.
mkdir "$scratch/odd"
cp "$scratch/Makefile" "$scratch/odd/Makefile"
for name in "it's" 'a`touch${IFS}ran`' '$(shell${IFS}touch${IFS}ran)' 'b$(touch${IFS}ran)c'; do
  make_sprite "$scratch/odd/$name.bmp"
done
(cd "$scratch/odd" && make -j4 BMP2PLANES="$tools/bmp2planes" </dev/null >/dev/null 2>&1) || true
check_converted "$scratch/odd"
if [ -e "$scratch/odd/ran" ] || [ -e ran ]; then
  echo "a sprite's name ran a command" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "odd names: each converted, none run as a command"

# A BMP2PLANES that is not the program's full path stops make before any
# conversion, with one line that names it: the default where no ~/bin holds
# the program, a bare name found on PATH, a path to nothing.
home=$scratch/home
mkdir "$home"
ln -s "$tools/bmp2planes" "$tools/on-path"
wrong_cases=(
  "default unset|$home/bin/bmp2planes|"
  "bare name on PATH|on-path|BMP2PLANES=on-path"
  "missing path|$tools/missing|BMP2PLANES=$tools/missing"
)
for wrong_case in "${wrong_cases[@]}"; do
  IFS='|' read -r label named assignment <<<"$wrong_case"
  folder=$scratch/wrong-${label// /-}
  sprite_folder "$folder" 2
  if printed=$(cd "$folder" && env -u BMP2PLANES HOME="$home" PATH="$tools:$PATH" \
    make -j4 ${assignment:+"$assignment"} </dev/null 2>&1); then
    echo "$label: make succeeded" >&2
    status=1
  fi
  expected="*** $named is not the full path of a program: set BMP2PLANES to the full path of bmp2planes.  Stop."
  if [ "$printed" = "${printed#Makefile:[0-9]*: }" ] || [ "${printed#Makefile:[0-9]*: }" != "$expected" ]; then
    echo "$label: make printed, instead of the one line naming $named:" >&2
    echo "$printed" >&2
    status=1
  fi
  left=$(cd "$folder" && ls -A | grep -v -e '\.bmp$' -e '\.expected$' -e '^Makefile$' || true)
  if [ -n "$left" ] || [ -e "$tools/code.c" ]; then
    echo "$label: make left files: $left $(ls "$tools")" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "a wrong BMP2PLANES: one line naming it, and nothing converted"

# One bad sprite, first in the folder's order, and eleven good ones: make -k
# converts all eleven, with or without -j, and still fails.
for jobs in 1 4; do
  folder=$scratch/keep-going-$jobs
  sprite_folder "$folder" 11
  printf 'not a bitmap' >"$folder/a_bad.bmp"
  if make -s -k -j"$jobs" -C "$folder" BMP2PLANES="$tools/bmp2planes" \
    </dev/null >"$folder.out" 2>&1; then
    echo "make -k -j$jobs succeeded despite a bad sprite" >&2
    status=1
  fi
  if ! grep -qF 'NOT A BITMAP (a_bad.bmp)' "$folder.out"; then
    echo "make -k -j$jobs did not name the bad sprite:" >&2
    cat "$folder.out" >&2
    status=1
  fi
  [ ! -e "$folder/a_bad.c" ] || { echo "a_bad.c was made" >&2; status=1; }
  check_converted "$folder"
done
[ "$status" -eq 0 ] && echo "make -k: one bad sprite, the eleven others converted, make fails"
exit "$status"
