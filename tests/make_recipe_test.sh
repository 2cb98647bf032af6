#!/usr/bin/env bash
# The make recipe that the Linux download ships, sprites.mk, used as its
# README says: copied alone as a folder's Makefile, or included from one, it
# converts every sprite there into its own .c. Each conversion writes the one
# code.c beside the program, so unless the recipe keeps them apart under -j,
# a sprite's .c can end up holding another sprite's arrays; with -k one bad
# sprite must not keep the others from being converted; neither a sprite's
# name nor the program's path may run a command; and no file but a sprite's
# own .c is made, replaced or deleted: not the makefile, not a .c of the
# user's, nothing beside the program, not even after a stop.
# Usage: tests/make_recipe_test.sh PROGRAM SPRITES.MK README
set -euo pipefail
program=$1
recipe=$2
readme=$3

# shellcheck source-path=SCRIPTDIR source=support/cannot_run_here.sh
. "$(dirname "$0")/support/cannot_run_here.sh"
# shellcheck source-path=SCRIPTDIR source=support/failed.sh
. "$(dirname "$0")/support/failed.sh"
require_tools make flock timeout mkfifo setsid stat strace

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
  check_beside_program "$1"
}

# Fails the test where a run left a file beside the program, where only
# the program, and the link to it that one case makes, belong.
program_folders=("$tools")
check_beside_program() {
  local left
  left=$(find "${program_folders[@]}" -mindepth 1 ! -name bmp2planes ! -name on-path)
  [ -z "$left" ] || failed "$1: left beside the program:" "$left"
}

# The sprites are copies of the example under names of their own: each one's
# .c is the example's code.c, examples/arrow.code.c, with the arrays named
# after that sprite, up to its first dot.
examples=$(cd "$(dirname "$0")/../examples" && pwd)
example_code=$(<"$examples/arrow.code.c")
make_sprite() {
  local file=$1 name
  name=${file##*/}
  name=${name%%.*}
  cp "$examples/arrow.bmp" "$file"
  printf '%s' "${example_code//"arrow[]"/"${name}[]"}" >"${file%.bmp}.expected"
}

# Makes a folder of COUNT sprites, none for 0, with the recipe as its
# Makefile, and a file of each sprite's expected .c beside it.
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
program_folders+=("$odd_home/bin")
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

# A sprite named after the makefile. Make remakes its makefiles first, even
# under make -n, and with make's built-in rules the sprite's .c would be
# compiled over the makefile. Each name make looks for, with the recipe as
# that makefile, and with that makefile a user's own, as the README shows,
# that includes the recipe unchanged: make -n changes nothing, and make
# converts both sprites and leaves the makefile as it was.
mkdir "$scratch/unpacked"
cp "$recipe" "$scratch/unpacked/sprites.mk"
# In a Makefile, make's own text, each $ is written $$.
# shellcheck disable=SC2016 # a script for sed, not the shell
sed -n '/^```make$/,/^```$/{/^```/d;p}' "$readme" |
  sed -e "s|/path/to/bmp2planes|${tools//\$/\$\$}/bmp2planes|" -e "s|/path/to/sprites.mk|$scratch/unpacked/sprites.mk|" \
    >"$scratch/including"
grep -q 'include' "$scratch/including" || failed "no make block that includes sprites.mk in $readme"
printf '\nother:\n\techo other\n' >>"$scratch/including"
for makefile in Makefile makefile GNUmakefile; do
  for way in alone included; do
    label="$makefile.bmp, $way"
    folder=$scratch/makefile-$makefile-$way
    sprite_folder "$folder" 1
    rm "$folder/Makefile"
    make_sprite "$folder/$makefile.bmp"
    if [ "$way" = alone ]; then
      source=$recipe
      arguments=("BMP2PLANES=$tools/bmp2planes")
    else
      source=$scratch/including
      arguments=(sprites)
    fi
    cp "$source" "$folder/$makefile"
    before=$(cd "$folder" && ls -A --full-time)
    printed=$(cd "$folder" && run_make -n "${arguments[@]}" 2>&1) || failed "make -n, $label: $printed"
    [ "$(cd "$folder" && ls -A --full-time)" = "$before" ] ||
      failed "make -n, $label, changed the folder:" "$(cd "$folder" && ls -A --full-time)"
    check_nothing_ran "make -n, $label"
    printed=$(cd "$folder" && run_make -j4 "${arguments[@]}" 2>&1) || failed "make -j4, $label: $printed"
    [ -z "$printed" ] || failed "make -j4, $label, printed:" "$printed"
    cmp -s "$source" "$folder/$makefile" || failed "make -j4, $label, changed $makefile"
    check_converted "$folder"
    check_nothing_ran "make -j4, $label"
  done
done
[ "$status" -eq 0 ] && echo "a sprite named after the makefile, alone or including the recipe: make -n changes nothing, make converts it and keeps the makefile"

# A black bitmap WIDTH pixels wide and HEIGHT rows high.
black_bitmap() {
  local width=$1 height=$2 value shift
  printf 'BM'
  for value in $((54 + width * height * 3)) 0 54 40 "$width" "$height" $((1 + (24 << 16))) 0 0 0 0 0 0; do
    for shift in 0 8 16 24; do
      # shellcheck disable=SC2059 # the format is the byte, in octal
      printf "\\$(printf %03o $(((value >> shift) & 255)))"
    done
  done
  head -c $((width * height * 3)) /dev/zero
}

# Earlier outputs of the program, each for a sprite of its name, up to its
# first dot, but of another width and number of rows: NAME WIDTH HEIGHT.
earlier=("wide16 16 1" "tall32 32 128" "empty 8 0" "tank.small 8 2" "café 16 2")
mkdir "$scratch/earlier"
cp "$program" "$scratch/earlier/bmp2planes"
for row in "${earlier[@]}"; do
  read -r name width height <<<"$row"
  black_bitmap "$width" "$height" >"$scratch/earlier/$name.bmp"
  "$scratch/earlier/bmp2planes" "$scratch/earlier/$name.bmp" </dev/null || failed "$name.bmp: no earlier output"
  mv "$scratch/earlier/code.c" "$scratch/earlier/$name.c"
done

# Each .c beside a sprite that is anything but the program's output for that
# sprite: FILE|ITS TEXT, as printf's format.
rows129=$(printf '0xff,%.0s' {1..129})
rows129=${rows129%,}
kept=(
  'player.c|int main(void) { return 0; }\n'
  'all.c|/* all the sprites */\n'
  'sprites.c|#include "player.c"\n'
  'hero.c|unsigned char SDenemy[]={0xc0};\r\nunsigned char SLenemy[]={0x01};'
  'unix.c|unsigned char SDunix[]={0xc0};\nunsigned char SLunix[]={0x01};'
  'ended.c|unsigned char SDended[]={0xc0};\r\nunsigned char SLended[]={0x01};\r\n'
  'nul.c|unsigned char SDnul[]={0xc0};\r\nunsigned char SLnul[]={0x01};\0'
  'mixed.c|unsigned char SDmixed[]={0xc0};\r\nunsigned short SLmixed[]={0x00c0};'
  'upper.c|unsigned char SDupper[]={0xC0};\r\nunsigned char SLupper[]={0x01};'
  'digits.c|unsigned short SDdigits[]={0xc0};\r\nunsigned short SLdigits[]={0x01};'
  'counts.c|unsigned char SDcounts[]={0xc0,0x80};\r\nunsigned char SLcounts[]={0x01};'
  'comma.c|unsigned char SDcomma[]={0xc0,0x80};\r\nunsigned char SLcomma[]={0x01,0x1,};'
  'split.c|unsigned char SDsplit[]={0xc0\nzzzz};\r\nunsigned char SLsplit[]={0xc0,0x01};'
  "rows.c|unsigned char SDrows[]={$rows129};\r\nunsigned char SLrows[]={$rows129};"
)
printf 'unsigned char SDlink[]={0xc0};\r\nunsigned char SLlink[]={0x01};' >"$scratch/link.c"

# The files to keep in $folder as they stand: names, links, times and bytes.
kept_state() {
  local file
  for file in "${kept_files[@]}"; do
    ls -l --full-time -- "$folder/$file"
    [ ! -f "$folder/$file" ] || od -c -- "$folder/$file"
  done
}

# Sprites from someone else, and files beside them. A name that make would
# read as more than a name, or that starts with a dot, or ends in another
# spelling of .bmp, is named in one message; a .c that is not the program's
# output for its sprite, older than the sprite as it is, in another, and is
# kept; the other sprites are converted, an earlier output replaced, under -k
# too (beside a bad bitmap, which -k lets through). Any other name, however
# odd for the shell, is converted. None runs as a command.
unmakeable=(';id>PWNED;.bmp' 'Makefile;id>PWNED;.bmp' 'my sprite.bmp' 'c:d.bmp' '-f.bmp' $'line\nbreak.bmp'
  $'tab\there.bmp' 'a%b.bmp' 'a#b.bmp' 'a=b.bmp' 'a|b.bmp' 'x*y.bmp' 'x?.bmp' 'x[y].bmp'
  '.hidden.bmp' '.bmp' 'SHIP.BMP' 'Tank.Bmp' 'boat.bMP')
# shellcheck disable=SC2016 # the names hold the shell's $ and ` as they are
convertible=("it's" 'a"b' 'a`touch${IFS}ran`' '$(shell${IFS}touch${IFS}ran)' 'b$(touch${IFS}ran)c'
  'c$$d' 'back\slash' 'é' '~root' 'code')
# Each case: make's options, and what the folder holds that make leaves out,
# or a bad bitmap, which stops make without -k: the messages come before any
# conversion all the same. Where the shell is bash, as on some systems, a
# text's length counts its characters, not its bytes, unless the recipe says
# otherwise.
left_out_cases=("-j4|unmakeable" "-j4|kept" "-k -j4|unmakeable kept bad" "-j4 SHELL=/bin/bash|kept"
  "-j1|unmakeable kept bad" "-j4|unmakeable kept bad")
for left_out_case in "${left_out_cases[@]}"; do
  IFS='|' read -r options left_out <<<"$left_out_case"
  label="make $options, $left_out"
  folder=$scratch/left-out${options//[^a-z0-9]/}-${left_out// /-}
  sprite_folder "$folder" 0
  for name in "${convertible[@]}"; do
    make_sprite "$folder/$name.bmp"
  done
  for row in "${earlier[@]}"; do
    read -r name _ <<<"$row"
    make_sprite "$folder/$name.bmp"
    cp "$scratch/earlier/$name.c" "$folder/$name.c"
    touch -d @946684800 "$folder/$name.c"
  done
  unmakeable_files=()
  [[ $left_out != *unmakeable* ]] || unmakeable_files=("${unmakeable[@]}")
  for name in "${unmakeable_files[@]}"; do
    cp "$examples/arrow.bmp" "$folder/$name"
  done
  kept_files=()
  if [[ $left_out == *kept* ]]; then
    # A link, even to a sprite's arrays, and a pipe, which reading would wait on.
    kept_files=(link.c dangling.c pipe.c)
    ln -s "$scratch/link.c" "$folder/link.c"
    ln -s "$scratch/nothing.c" "$folder/dangling.c"
    mkfifo "$folder/pipe.c"
    for row in "${kept[@]}"; do
      file=${row%%|*}
      kept_files+=("$file")
      # shellcheck disable=SC2059 # the row's text is a format
      printf "${row#*|}" >"$folder/$file"
    done
    for file in "${kept_files[@]}"; do
      cp "$examples/arrow.bmp" "$folder/${file%.c}.bmp"
      touch -h -d @946684800 "$folder/$file"
    done
  fi
  kept_before=$(kept_state)
  # What a wildcard in a name could match instead of its own .c.
  echo "kept" >"$folder/xzy.c"
  echo "kept" >"$folder/xy.c"
  [[ $left_out != *bad* ]] || printf 'not a bitmap' >"$folder/a_bad.bmp"
  # shellcheck disable=SC2086 # the options are two words
  if printed=$(cd "$folder" && LC_ALL=C.UTF-8 run_make $options BMP2PLANES="$tools/bmp2planes" 2>&1); then
    failed "$label: make succeeded with sprites it leaves out"
  fi
  [[ $left_out == *bad* && $options != -k* ]] || check_converted "$folder"
  check_nothing_ran "$label"
  # Printed as make reads the recipe, each before any conversion's output.
  first_conversion=$(grep -n '(.*\.bmp)$' <<<"$printed" | head -n 1 || true)
  messages_end=$(grep -n '^Makefile:[0-9]*: make ' <<<"$printed" | tail -n 1 | cut -d: -f1 || true)
  if [ -n "$first_conversion" ] && [ "${messages_end:-0}" -gt "${first_conversion%%:*}" ]; then
    failed "$label: make named the files it leaves out only after a conversion:" "$printed"
  fi
  message=$(grep '^Makefile:[0-9]*: make cannot take' <<<"$printed" || true)
  if [ "$(grep -c . <<<"$message")" -ne "$((${#unmakeable_files[@]} > 0))" ] ||
    { [ -n "$message" ] && ! grep -q 'Rename each' <<<"$message"; }; then
    failed "$label: make did not name the sprites it cannot take in one message that says what to do:" "$printed"
  fi
  for name in "${unmakeable_files[@]}"; do
    shown="'${name//[$'\n\t']/?}'"
    grep -qF -- "$shown" <<<"$message" || failed "$label: make did not name $shown: $message"
    [ ! -e "$folder/${name%.*}.c" ] || failed "$label: make made ${name%.*}.c"
  done
  message=$(grep '^Makefile:[0-9]*: make keeps' <<<"$printed" || true)
  if [ "$(grep -c . <<<"$message")" -ne "$((${#kept_files[@]} > 0))" ] ||
    { [ -n "$message" ] && ! grep -q 'Move them away' <<<"$message"; }; then
    failed "$label: make did not name the .c files it keeps in one message that says what to do:" "$printed"
  fi
  for file in "${kept_files[@]}"; do
    grep -qF -- " '$file'" <<<"$message" || failed "$label: make did not name $file: $message"
  done
  [ "$(grep -o "'[^ ]*'" <<<"$message" | grep -c .)" -eq "${#kept_files[@]}" ] ||
    failed "$label: make named other files as kept: $message"
  [ "$(kept_state)" = "$kept_before" ] || failed "$label: make changed a .c that it was to keep"
  [ "$(cat "$folder/xzy.c" "$folder/xy.c")" = $'kept\nkept' ] || failed "$label: make changed a .c"
  [[ $left_out != *bad* ]] || grep -qF 'NOT A BITMAP (a_bad.bmp)' <<<"$printed" ||
    failed "$label: make did not name the bad sprite: $printed"
  [ ! -e "$tools/code.c" ] || failed "$label: make left code.c beside the program"
done
[ "$status" -eq 0 ] && echo "odd names and others' .c files: each named in one message and kept, or converted, none run as a command"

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
  left=$(cd "$folder" && find . -mindepth 1 ! -name '*.bmp' ! -name '*.expected' ! -name Makefile)
  if [ -n "$left" ] || [ -e "$tools/code.c" ]; then
    failed "$label: make left files: $left $(ls "$tools")"
  fi
  check_nothing_ran "$label"
done
[ "$status" -eq 0 ] && echo "a wrong BMP2PLANES: one line naming it, and nothing converted"

# A code.c beside the program that no conversion made, such as one from a
# run by hand, or a link by that name even to nothing, stops make before any
# conversion would replace it, with one line that says so, and stays as it
# was.
own=$scratch/own-$odd_name
mkdir "$own"
cp "$program" "$own/bmp2planes"
# The code.c there as it stands: its name, link, time and bytes.
own_state() {
  ls -l --full-time "$own/code.c"
  [ ! -f "$own/code.c" ] || cat "$own/code.c"
}
for own_code in "a file" "a link to nothing"; do
  if [ "$own_code" = "a file" ]; then
    printf 'the code.c of a run by hand' >"$own/code.c"
  else
    ln -s nothing "$own/code.c"
  fi
  own_before=$(own_state)
  folder=$scratch/own-code-${own_code// /-}
  sprite_folder "$folder" 2
  if printed=$(cd "$folder" && run_make -j4 BMP2PLANES="$own/bmp2planes" 2>&1); then
    failed "make succeeded beside $own_code named code.c"
  fi
  expected="*** a code.c is beside $own/bmp2planes, and each conversion would replace it: move it away, then run make again.  Stop."
  if [ "$printed" = "${printed#Makefile:[0-9]*: }" ] || [ "${printed#Makefile:[0-9]*: }" != "$expected" ]; then
    failed "beside $own_code named code.c, make printed, instead of the one line that says so:" "$printed"
  fi
  [ "$(own_state)" = "$own_before" ] ||
    failed "make replaced $own_code named code.c"
  [ -z "$(find "$folder" -name '*.c')" ] || failed "make converted a sprite beside $own_code named code.c"
  check_nothing_ran "beside $own_code named code.c"
  rm "$own/code.c"
done
[ "$status" -eq 0 ] && echo "a code.c of the user's beside the program: one line, and it stays as it was"

# Another make's conversion in progress: its code.c beside the program, under
# the lock on the program's folder. Make waits for the lock rather than take
# that code.c for one of the user's, and converts once it is moved away.
folder=$scratch/while-another
sprite_folder "$folder" 2
exec {lock}<"$tools/"
flock "$lock"
printf 'another conversion' >"$tools/code.c"
(
  exec {lock}<&-
  cd "$folder" && run_make -j4 BMP2PLANES="$tools/bmp2planes" >"$folder.out" 2>&1
) &
waiting=$!
# Make asks for the lock as it reads the recipe, however long it takes to get
# there: a process in its folder that sleeps where the kernel waits for a lock.
waits_on_lock() {
  local process
  for process in /proc/[0-9]*; do
    [ "$(readlink "$process/cwd" 2>/dev/null)" = "$1" ] &&
      [[ $(cat "$process/wchan" 2>/dev/null) == *lock* ]] && return
  done
  return 1
}
make_folder=$(cd "$folder" && pwd -P)
until waits_on_lock "$make_folder"; do
  kill -0 "$waiting" 2>/dev/null || break
  sleep 0.1
done
waits_on_lock "$make_folder" ||
  failed "beside another make's conversion, make did not wait for the lock:" "$(cat "$folder.out")"
rm "$tools/code.c"
exec {lock}<&-
wait "$waiting" || failed "make beside another make's conversion failed:" "$(cat "$folder.out")"
check_converted "$folder"
check_nothing_ran "beside another make's conversion"
[ "$status" -eq 0 ] && echo "beside another make's conversion: make waits for it, then converts"

# A make stopped while a conversion's code.c is beside the program, as
# Ctrl-C, a closed terminal or kill stops it: make fails, the code.c that
# the conversion made is gone, a code.c that some other run put in its place
# stays, and the next make converts. Each case: how and where it stops, the
# signal, and make's shell. mv here is the recipe's, run first by strace, or
# by a script on PATH that, as the case says, sends the signal to make's
# whole process group, as the terminal does, puts another run's code.c in
# place first, or once it has moved the code.c, leaves one of a run by hand
# for the next conversion, which must not replace it. Killed, make passes
# TERM to the conversion's shell alone: here the program is a script beside
# a copy of it, whose code.c appears there, that sends TERM so once the copy
# has ended.
stop_tools=$scratch/stop-tools
mkdir "$stop_tools"
cat >"$stop_tools/mv" <<'END'
#!/bin/sh
# $2 is the code.c beside the program.
case $STOP_WAY in
  hand) "$REAL_MV" "$@" && printf 'a run by hand' >"$2"; exit ;;
  swap) printf 'another run' >"$2.other" && "$REAL_MV" -- "$2.other" "$2" ;;
esac
kill -s "$STOP_SIGNAL" 0
exec "$REAL_MV" "$@"
END
chmod +x "$stop_tools/mv"
real_mv=$(command -v mv)
wrapped=$scratch/wrapped
mkdir "$wrapped"
cp "$program" "$wrapped/copy"
cat >"$wrapped/bmp2planes" <<'END'
#!/bin/sh
"${0%/*}/copy" "$@"
ran=$?
kill -s TERM "$PPID"
exit "$ran"
END
chmod +x "$wrapped/bmp2planes"
stop_cases=(
  "mv killed as it starts|strace-mv|INT|/bin/sh"
  "the program killed once its code.c has the name|strace-rename|INT|/bin/sh"
  "Ctrl-C before mv|group|INT|/bin/sh"
  "Ctrl-C before mv, in bash|group|INT|/bin/bash"
  "the terminal closed before mv|group|HUP|/bin/sh"
  "kill before mv|group|TERM|/bin/sh"
  "kill, the shell alone as the program ends|wrapped|TERM|/bin/sh"
  "another run's code.c in its place, then Ctrl-C|swap|INT|/bin/sh"
  "a run by hand's code.c before a conversion|hand||/bin/sh"
)
for stop_case in "${stop_cases[@]}"; do
  IFS='|' read -r label way signal shell <<<"$stop_case"
  folder=$scratch/stopped-$way-$signal-${shell##*/}
  sprite_folder "$folder" 3
  beside=$tools
  [ "$way" != wrapped ] || beside=$wrapped
  arguments=(-j4 "SHELL=$shell" "BMP2PLANES=$beside/bmp2planes")
  case $way in
    strace-mv) command=(strace -f -qq -o /dev/null -P "$real_mv" -e inject=execve:signal="$signal" make) ;;
    strace-rename)
      command=(strace -f -qq -o /dev/null -e trace=/rename -e inject=/rename:signal="$signal" make) ;;
    wrapped) command=(make) ;;
    *) command=(env PATH="$stop_tools:$PATH" REAL_MV="$real_mv" STOP_WAY="$way" STOP_SIGNAL="$signal" setsid make) ;;
  esac
  if printed=$(cd "$folder" && timeout 60 "${command[@]}" "${arguments[@]}" </dev/null 2>&1); then
    failed "$label: make succeeded"
  fi
  for expected_file in "$folder"/*.expected; do
    [ ! -e "${expected_file%.expected}.c" ] || cmp -s "$expected_file" "${expected_file%.expected}.c" ||
      failed "$label: ${expected_file%.expected}.c is not its sprite's arrays"
  done
  case $way in
    swap) left="another run" ;;
    hand) left="a run by hand" ;;
    *) left= ;;
  esac
  if [ -n "$left" ]; then
    [ "$(cat "$tools/code.c" 2>/dev/null)" = "$left" ] || failed "$label: make took the code.c of $left"
    [ "$way" != hand ] || grep -qF "a code.c is beside $tools/bmp2planes" <<<"$printed" ||
      failed "$label: make did not say why it stopped:" "$printed"
    rm -f "$tools/code.c"
  fi
  check_nothing_ran "$label"
  [ ! -e "$wrapped/code.c" ] || { failed "$label: left code.c beside the program" && rm "$wrapped/code.c"; }
  printed=$(cd "$folder" && run_make -j4 "BMP2PLANES=$tools/bmp2planes" 2>&1) ||
    failed "$label: the next make failed: $printed"
  check_converted "$folder"
  check_beside_program "$label, then make again"
done
[ "$status" -eq 0 ] && echo "a stopped make: its own code.c taken back, another kept, and the next make converts"

# A sprite named code.bmp beside the program, in the folder that the archive
# unpacks to, whose .c is the program's code.c: make names it with the
# sprites it cannot take, converts the others and fails, each time, leaving
# no code.c. The program by its folder's path, and through a link to it.
for way in path link; do
  folder=$scratch/unpacked-code-$way
  mkdir "$folder"
  cp "$program" "$folder/bmp2planes"
  cp "$recipe" "$folder/sprites.mk"
  make_sprite "$folder/code.bmp"
  make_sprite "$folder/ship.bmp"
  rm "$folder/code.expected"
  given=$folder
  [ "$way" = path ] || { ln -s "$folder" "$folder.link" && given=$folder.link; }
  for run in first second; do
    label="code.bmp beside the program by its $way, $run make"
    if printed=$(cd "$folder" && run_make -f sprites.mk -j4 "BMP2PLANES=$given/bmp2planes" 2>&1); then
      failed "$label: make succeeded"
    fi
    grep -q "^sprites.mk:[0-9]*: make cannot take these sprites by their names: 'code.bmp'\\. .*code\\.c" <<<"$printed" ||
      failed "$label: make did not name code.bmp, and why:" "$printed"
    [ ! -e "$folder/code.c" ] || failed "$label: make left code.c"
    check_converted "$folder"
  done
done
[ "$status" -eq 0 ] && echo "code.bmp beside the program: named, the others converted, no code.c left"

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
