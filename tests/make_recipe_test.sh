#!/usr/bin/env bash
# The README's make rule, taken from the README itself, converts eight
# sprites under make -j8: each conversion writes the one code.c beside the
# program, so unless the rule keeps them apart, a sprite's .c can end up
# holding another sprite's arrays.
# Usage: tests/make_recipe_test.sh PROGRAM README.md
set -euo pipefail
program=$1
readme=$2

for tool in make flock; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed"
    # In CI this test must run; elsewhere CTest reports it skipped.
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/tools" "$scratch/sprites"
cp "$program" "$scratch/tools/bmp2planes"

# The README's one make block, as a user copies it.
sed -n '/^```make$/,/^```$/{/^```/d;p}' "$readme" >"$scratch/sprites/Makefile"
if ! grep -q '^%\.c: %\.bmp' "$scratch/sprites/Makefile"; then
  echo "no make rule for %.c: %.bmp in $readme" >&2
  exit 1
fi

le32() {
  printf '%08x' "$1" | sed 's/\(..\)\(..\)\(..\)\(..\)/\\x\4\\x\3\\x\2\\x\1/'
}

# Sprite n is 8 pixels wide and 128 rows high, with pixel n-1 of every row
# black: both planes hold 0x80 >> (n-1) in each element.
targets=()
for n in 1 2 3 4 5 6 7 8; do
  rows=128
  {
    printf "BM$(le32 $((54 + 24 * rows)))$(le32 0)$(le32 54)$(le32 40)$(le32 8)$(le32 $rows)"
    printf '\x01\x00\x18\x00'
    printf "$(le32 0)%.0s" 1 2 3 4 5 6
    row=""
    for x in 0 1 2 3 4 5 6 7; do
      if [ "$x" -eq $((n - 1)) ]; then row+='\x00\x00\x00'; else row+='\xff\xff\xff'; fi
    done
    for ((r = 0; r < rows; ++r)); do printf "$row"; done
  } >"$scratch/sprites/sprite$n.bmp"
  targets+=("sprite$n.c")
done

make -s -j8 -C "$scratch/sprites" BMP2PLANES="$scratch/tools/bmp2planes" "${targets[@]}" </dev/null

status=0
for n in 1 2 3 4 5 6 7 8; do
  element=$(printf '0x%02x' $((0x80 >> (n - 1))))
  elements=$(printf "$element,%.0s" $(seq 128))
  elements=${elements%,}
  expected="unsigned char SDsprite$n[]={$elements};"$'\r\n'"unsigned char SLsprite$n[]={$elements};"
  if [ "$(cat "$scratch/sprites/sprite$n.c")" != "$expected" ]; then
    echo "sprite$n.c does not hold sprite$n's arrays:" >&2
    head -c 80 "$scratch/sprites/sprite$n.c" >&2
    echo >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "make -j8: each of eight sprites' .c holds its own arrays"
exit "$status"
