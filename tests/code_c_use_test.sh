#!/usr/bin/env bash
# code.c used from two source files as the downloads' READMEs show it: one
# file includes it, another declares the arrays with the READMEs' extern line
# for the sprite's width and reads the top-left pixel with their formula. A
# declaration of the wrong type compiles without a word and reads other
# bytes, so the pixel is black: it must read 1 in both planes.
# Usage: tests/code_c_use_test.sh PROGRAM README...
set -euo pipefail
program=$1
shift

# shellcheck source-path=SCRIPTDIR source=support/cannot_run_here.sh
. "$(dirname "$0")/support/cannot_run_here.sh"
# shellcheck source=support/failed.sh
. "$(dirname "$0")/support/failed.sh"
require_tools cc

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$program" "$scratch/bmp2planes"

le32() {
  printf '%08x' "$1" | sed 's/\(..\)\(..\)\(..\)\(..\)/\\x\4\\x\3\\x\2\\x\1/'
}

# ship.bmp, WIDTH pixels wide and 2 rows high, white but for its top-left
# pixel, which is black.
make_sprite() {
  local width=$1 x white="" top
  for ((x = 1; x < width; ++x)); do white+='\xff\xff\xff'; done
  top="\x00\x00\x00$white"
  # shellcheck disable=SC2059 # the formats are the bitmap's bytes, as printf's escapes
  {
    printf "BM$(le32 $((54 + 6 * width)))$(le32 0)$(le32 54)$(le32 40)$(le32 "$width")$(le32 2)"
    printf '\x01\x00\x18\x00'
    printf "$(le32 0)%.0s" 1 2 3 4 5 6
    printf "\xff\xff\xff$white$top" # bottom row first
  } >"$scratch/ship.bmp"
}

for readme in "$@"; do
  formula=$(grep -o '(SDship\[y\] >> (width - 1 - x)) & 1' "$readme" | head -n 1)
  if [ -z "$formula" ]; then
    echo "$readme gives no formula for a pixel" >&2
    exit 1
  fi
  for width in 8 16 32; do
    declaration=$(grep -o "extern .*SDship\[\], SLship\[\];.*/\* $width pixels wide \*/" "$readme" || true)
    if [ -z "$declaration" ]; then
      failed "$readme gives no extern line for a sprite $width pixels wide"
      continue
    fi
    make_sprite "$width"
    rm -f "$scratch/code.c"
    "$scratch/bmp2planes" "$scratch/ship.bmp" </dev/null
    mv "$scratch/code.c" "$scratch/ship.c"
    cat >"$scratch/main.c" <<'EOF'
#include <stdio.h>
#include "ship.c"
int top_left_d(void);
int top_left_l(void);
int main(void) {
    printf("%d %d\n", top_left_d(), top_left_l());
    return 0;
}
EOF
    {
      echo "$declaration"
      echo "int top_left_d(void) { const int width = $width, x = 0, y = 0; return $formula; }"
      echo "int top_left_l(void) { const int width = $width, x = 0, y = 0; return ${formula//SDship/SLship}; }"
    } >"$scratch/other.c"
    if ! cc -std=c99 -pedantic -Wall -Wextra -o "$scratch/two-files" \
      "$scratch/main.c" "$scratch/other.c" >&2; then
      failed "$readme, width $width: the two files do not compile"
      continue
    fi
    pixel=$("$scratch/two-files")
    if [ "$pixel" != "1 1" ]; then
      failed "$readme, width $width: the black top-left pixel reads '$pixel' (D, L), not '1 1'"
    fi
  done
done
[ "$status" -eq 0 ] && echo "widths 8, 16 and 32: the READMEs' extern lines read the black pixel in both planes"
exit "$status"
