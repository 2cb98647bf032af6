#!/usr/bin/env bash
# The make recipe that the Linux download ships, sprites.mk, used as its
# README says: copied alone as a folder's Makefile, or included from one, it
# converts every sprite there into its own .c. Each conversion writes the one
# code.c beside the program, so unless the recipe keeps them apart under -j,
# a sprite's .c can end up holding another sprite's arrays; with -k one bad
# sprite must not keep the others from being converted; and neither a
# sprite's name nor the program's path may run a command.
# Usage: tests/make_recipe_test.sh PROGRAM SPRITES.MK README
set -euo pipefail
program=$1
recipe=$2
readme=$3

. "$(dirname "$0")/support/cannot_run_here.sh"
require_tools make flock timeout

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The program in a folder whose name holds a space, a quote and a command in
# backticks, which a shell handed the path unquoted or in double quotes runs,
# and a function and a variable that make would expand in a value it read
# again.
odd_name="my 'tools\`touch ran\`\$(shell touch PWNED)\$y"
tools=$scratch/$odd_name
mkdir "$tools"
cp "$program" "$tools/bmp2planes"

status=0
failed() {
  printf '%s\n' "$@" >&2
  status=1
}

# Make, for at most a minute, with nothing to read.
run_make() {
  timeout 60 make "$@" </dev/null
}

# Fails the test where a command from a name ran: each one here touches "ran"
# or writes "PWNED" in the folder that make ran in.
check_nothing_ran() {
  local found
  found=$(find "$scratch" -name ran -o -name PWNED)
  [ ! -e ran ] && [ ! -e PWNED ] || found="$found $PWD"
  [ -z "$found" ] || failed "$1: a name ran a command: $found"
}

# The sprites are copies of the example under names of their own: each one's
# .c is the example's code.c, examples/arrow.code.c, with the arrays named
# after that sprite.
examples=$(cd "$(dirname "$0")/../examples" && pwd)
example_code=$(<"$examples/arrow.code.c")
make_sprite() {
  local file=$1 name
  name=${file##*/}
  name=${name%.bmp}
  cp "$examples/arrow.bmp" "$file"
  printf '%s' "${example_code//"arrow[]"/"${name}[]"}" >"${file%.bmp}.expected"
}

# Makes a folder of COUNT sprites with the recipe as its Makefile, and a
# file of each sprite's expected .c beside it.
sprite_folder() {
  local folder=$1 count=$2 n
  mkdir "$folder"
  cp "$recipe" "$folder/Makefile"
  for ((n = 1; n <= count; ++n)); do
    make_sprite "$folder/sprite$n.bmp"
  done
}

# Fails the test unless every sprite in the folder has its own arrays in its .c.
check_converted() {
  local expected_file
  for expected_file in "$1"/*.expected; do
    if ! cmp -s "$expected_file" "${expected_file%.expected}.c"; then
      failed "$(basename "${expected_file%.expected}").c does not hold its sprite's arrays:" \
        "$(head -c 80 "${expected_file%.expected}.c" 2>/dev/null || echo "(missing)")"
    fi
  done
}

# As the README says: the recipe as the folder's Makefile, make -j4 there,
# BMP2PLANES the program's path, given as an argument or in the environment,
# or by default ~/bin/bmp2planes. The recipe's lines are not echoed: a good
# run prints nothing.
odd_home=$scratch/home-$odd_name
mkdir -p "$odd_home/bin"
cp "$program" "$odd_home/bin/bmp2planes"
given_cases=(
  "an argument||BMP2PLANES=$tools/bmp2planes"
  "the environment|BMP2PLANES=$tools/bmp2planes|"
  "the default|HOME=$odd_home|"
)
for given_case in "${given_cases[@]}"; do
  IFS='|' read -r label variable argument <<<"$given_case"
  folder=$scratch/parallel-${label// /-}
  sprite_folder "$folder" 8
  printed=$(cd "$folder" && env -u BMP2PLANES ${variable:+"$variable"} \
    timeout 60 make -j4 ${argument:+"$argument"} </dev/null 2>&1) || failed "make -j4, $label: $printed"
  check_converted "$folder"
  [ -z "$printed" ] || failed "make -j4, $label, printed:" "$printed"
  check_nothing_ran "the program's path in $label"
done
[ "$status" -eq 0 ] && echo "make -j4: each of eight sprites' .c holds its own arrays, silently, from each BMP2PLANES"

# Included, unchanged, from a Makefile of the user's own, as the README shows.
folder=$scratch/including
sprite_folder "$folder" 2
rm "$folder/Makefile"
mkdir "$scratch/unpacked"
cp "$recipe" "$scratch/unpacked/sprites.mk"
# In a Makefile, make's own text, each $ is written $$.
sed -n '/^```make$/,/^```$/{/^```/d;p}' "$readme" |
  sed -e "s|/path/to/bmp2planes|${tools//\$/\$\$}/bmp2planes|" -e "s|/path/to/sprites.mk|$scratch/unpacked/sprites.mk|" \
    >"$folder/Makefile"
grep -q 'include' "$folder/Makefile" || failed "no make block that includes sprites.mk in $readme"
printf '\nother:\n\techo other\n' >>"$folder/Makefile"
printed=$(cd "$folder" && run_make -j4 sprites 2>&1) || failed "make sprites, included: $printed"
check_converted "$folder"
check_nothing_ran "included"
[ "$status" -eq 0 ] && echo "included from a Makefile: make -j4 sprites converts each sprite"

# Sprites from someone else. A name that make would read as more than a name
# is named in one message, with the others converted, under -k too (beside a
# bad bitmap, which -k lets through); any other name, however odd for the
# shell, is converted. None runs as a command.
unmakeable=(';id>PWNED;' 'Makefile;id>PWNED;' 'my sprite' 'c:d' '-f' $'line\nbreak' $'tab\there'
  'a%b' 'a#b' 'a=b' 'a|b' 'x*y' 'x?' 'x[y]')
convertible=("it's" 'a"b' 'a`touch${IFS}ran`' '$(shell${IFS}touch${IFS}ran)' 'b$(touch${IFS}ran)c'
  'c$$d' 'back\slash' 'é' '~root')
for options in "-j4" "-k -j4"; do
  folder=$scratch/odd${options// /}
  mkdir "$folder"
  cp "$recipe" "$folder/Makefile"
  for name in "${convertible[@]}"; do
    make_sprite "$folder/$name.bmp"
  done
  for name in "${unmakeable[@]}"; do
    cp "$examples/arrow.bmp" "$folder/$name.bmp"
  done
  # What a wildcard in a name could match instead of its own .c.
  echo "kept" >"$folder/xzy.c"
  echo "kept" >"$folder/xy.c"
  [ "$options" = "-j4" ] || printf 'not a bitmap' >"$folder/a_bad.bmp"
  # shellcheck disable=SC2086 # the options are two words
  if printed=$(cd "$folder" && run_make $options BMP2PLANES="$tools/bmp2planes" 2>&1); then
    failed "make $options succeeded with sprites it cannot take"
  fi
  check_converted "$folder"
  check_nothing_ran "make $options"
  message=$(grep '^make cannot take' <<<"$printed" || true)
  if [ "$(grep -c . <<<"$message")" -ne 1 ] || ! grep -q 'Rename them' <<<"$message"; then
    failed "make $options did not name the sprites in one message that says what to do:" "$printed"
  fi
  for name in "${unmakeable[@]}"; do
    shown="'${name//[$'\n\t']/?}.bmp'"
    grep -qF -- "$shown" <<<"$message" || failed "make $options did not name $shown: $message"
    [ ! -e "$folder/$name.c" ] || failed "make $options made $name.c"
  done
  [ "$(cat "$folder/xzy.c" "$folder/xy.c")" = $'kept\nkept' ] || failed "make $options changed a .c"
  [ "$options" = "-j4" ] || grep -qF 'NOT A BITMAP (a_bad.bmp)' <<<"$printed" ||
    failed "make $options did not name the bad sprite: $printed"
  [ ! -e "$tools/code.c" ] || failed "make $options left code.c beside the program"
done
[ "$status" -eq 0 ] && echo "odd names: each named in one message or converted, none run as a command"

# A BMP2PLANES that is not the program's full path stops make before any
# conversion, with one line that names it as given: the default where no
# ~/bin holds the program, a bare name found on PATH, a path to nothing, as
# an argument or in the environment.
home=$scratch/home-none-$odd_name
mkdir "$home"
ln -s "$tools/bmp2planes" "$tools/on-path"
wrong_cases=(
  "default unset|$home/bin/bmp2planes||"
  "bare name on PATH|on-path||BMP2PLANES=on-path"
  "missing path|$tools/missing||BMP2PLANES=$tools/missing"
  "missing path in the environment|$tools/missing|BMP2PLANES=$tools/missing|"
)
for wrong_case in "${wrong_cases[@]}"; do
  IFS='|' read -r label named variable argument <<<"$wrong_case"
  folder=$scratch/wrong-${label// /-}
  sprite_folder "$folder" 2
  if printed=$(cd "$folder" && env -u BMP2PLANES HOME="$home" PATH="$tools:$PATH" ${variable:+"$variable"} \
    timeout 60 make -j4 ${argument:+"$argument"} </dev/null 2>&1); then
    failed "$label: make succeeded"
  fi
  expected="*** $named is not the full path of a program: set BMP2PLANES to the full path of bmp2planes.  Stop."
  if [ "$printed" = "${printed#Makefile:[0-9]*: }" ] || [ "${printed#Makefile:[0-9]*: }" != "$expected" ]; then
    failed "$label: make printed, instead of the one line naming $named:" "$printed"
  fi
  left=$(cd "$folder" && ls -A | grep -v -e '\.bmp$' -e '\.expected$' -e '^Makefile$' || true)
  if [ -n "$left" ] || [ -e "$tools/code.c" ]; then
    failed "$label: make left files: $left $(ls "$tools")"
  fi
  check_nothing_ran "$label"
done
[ "$status" -eq 0 ] && echo "a wrong BMP2PLANES: one line naming it, and nothing converted"

# One bad sprite, first in the folder's order, and eleven good ones: make -k
# converts all eleven, with or without -j, and still fails.
for jobs in 1 4; do
  folder=$scratch/keep-going-$jobs
  sprite_folder "$folder" 11
  printf 'not a bitmap' >"$folder/a_bad.bmp"
  if run_make -s -k -j"$jobs" -C "$folder" BMP2PLANES="$tools/bmp2planes" >"$folder.out" 2>&1; then
    failed "make -k -j$jobs succeeded despite a bad sprite"
  fi
  grep -qF 'NOT A BITMAP (a_bad.bmp)' "$folder.out" ||
    failed "make -k -j$jobs did not name the bad sprite:" "$(cat "$folder.out")"
  [ ! -e "$folder/a_bad.c" ] || failed "a_bad.c was made"
  check_converted "$folder"
done
[ "$status" -eq 0 ] && echo "make -k: one bad sprite, the eleven others converted, make fails"
exit "$status"
