#!/usr/bin/env bash
# Builds and runs every test: the Windows program's suite under Wine, the fuzz
# targets for a bounded time, the Linux suite under AddressSanitizer and
# UBSan (but for the runs without /proc, which a sanitized program cannot
# start without), the static checks, the man page, both packages, the
# page, a check that Wine and the browsers leave the home as it was, the
# Raspberry Pi suites under qemu-user and their packages, the macOS build
# (compiled and linked, never run), the Linux suite, and last the release,
# made from the build trees those suites tested; a line then says that all
# passed, and how long the run took. A part or a test whose tools or rights
# are missing is skipped, except in CI, where it fails.
#
# Each part says when it starts, and every 10 s that it is still at work. The
# first part that fails stops the run, whose last lines name it and the parts
# that did not run.
#
# tests/run-all.sh --parts prints each part's name and tools, a tab between,
# and --missing the tools of its parts that this machine lacks, one a line;
# .ci/run reads both.
set -euo pipefail
cd "$(dirname "$0")/.."
. tests/support/cannot_run_here.sh

# The parts, in order: a name for people, the tools it needs, its command.
# The release packs the trees that the suites before it built and tested,
# so it needs their tools too.
windows_tools="x86_64-w64-mingw32-g++-posix wineserver script python3"
page_tools="em++ node npm"
pi_tools="aarch64-linux-gnu-g++ arm-linux-gnueabi-g++ qemu-aarch64 qemu-arm binfmt_namespace"
all_parts() {
  part "the Windows suite under Wine" "$windows_tools" on_a_terminal cmake --workflow --preset windows
  part "the fuzz targets" "clang++ libFuzzer" cmake --workflow --preset fuzz
  part "the suite under ASan and UBSan" "" cmake --workflow --preset asan
  part "the static checks" "clang-format clang-tidy git shellcheck pyflakes3" tests/static-checks.sh
  part "the man page" "groff mandoc" tests/package-checks.sh man-page
  part "the Linux package" "nm readelf tar python3" tests/package-checks.sh linux
  part "the Windows package" "x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-nm python3" \
    tests/package-checks.sh windows
  part "the version" "git" tests/package-checks.sh version
  part "the page" "$page_tools" cmake --workflow --preset web
  part "the user's home" "$windows_tools $page_tools chromium firefox-esr" tests/home_kept_test.sh
  part "the arm64 suite under qemu-user" "$pi_tools" tests/under-qemu.sh cmake --workflow --preset arm64
  part "the arm32 suite under qemu-user" "$pi_tools" tests/under-qemu.sh cmake --workflow --preset arm32
  part "the Pi packages" "$pi_tools nm readelf tar python3" tests/package-checks.sh pi
  part "the macOS build" "node npm" tests/macos/build.sh
  part "the Linux suite" "" cmake --workflow --preset test
  part "the release" "$windows_tools $page_tools $pi_tools sha256sum" \
    tests/package-checks.sh release --tested
}

# A log that is not a terminal gets no colour codes from CMake, CTest or
# GoogleTest.
if [ ! -t 1 ]; then
  export CLICOLOR=0 GTEST_COLOR=no
fi

# Runs the command on a pseudo-terminal, which Wine makes the Windows tests'
# console, as Windows does. With standard input closed, script would cut the
# suite short and still succeed.
on_a_terminal() {
  if [ -t 1 ]; then
    script -qefc "$*" /dev/null </dev/null
  else
    # A log gets plain lines, without the terminal's carriage returns.
    script -qefc "$*" /dev/null </dev/null | tr -d '\r'
  fi
}

# clang links a fuzz target only with its libFuzzer runtime, which some
# systems package on its own.
libFuzzer() {
  local probe status=0
  probe=$(mktemp)
  echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
    clang++ -x c++ -fsanitize=fuzzer -o "$probe" - 2>/dev/null || status=$?
  rm -f "$probe"
  return "$status"
}

# The Pi suites run under qemu-user through a binfmt_misc of their own, in a
# user namespace (tests/under-qemu.sh), which Linux allows from 6.7 on.
binfmt_namespace() {
  tests/under-qemu.sh --can-run 2>/dev/null
}

# A tool is a program on PATH, or a function above that looks for it.
there() {
  if declare -F "$1" >/dev/null; then
    "$1"
  else
    command -v "$1" >/dev/null
  fi
}

# Runs "$@", and says every 10 s that `label` is still at work.
at_work() {
  local label=$1
  shift
  local start=$SECONDS
  (
    trap 'kill "$nap" 2>/dev/null; exit 0' TERM
    while kill -0 $$ 2>/dev/null; do
      sleep 10 &
      nap=$!
      wait "$nap"
      echo "... still at work on $label after $((SECONDS - start)) s"
    done
  ) &
  local ticker=$! status=0
  "$@" || status=$?
  kill "$ticker" 2>/dev/null || true
  wait "$ticker" 2>/dev/null || true
  return "$status"
}

# Ends the run at part `number`, naming it and the parts after it.
failed() {
  local number=$1 why=$2
  echo
  echo "FAILED: ${names[number - 1]} ($why)"
  if [ "$number" -lt "${#names[@]}" ]; then
    local rest
    rest=$(printf '%s; ' "${names[@]:number}")
    echo "Not run: ${rest%; }"
  else
    echo "It was the last part."
  fi
  exit 1
}

case "${1:-}" in
--parts)
  part() { printf '%s\t%s\n' "$1" "$2"; }
  all_parts
  exit 0
  ;;
--missing)
  part() {
    local tool
    for tool in $2; do
      there "$tool" || echo "$tool"
    done
  }
  all_parts | sort -u
  exit 0
  ;;
"") ;;
*)
  echo "usage: $0 [--parts|--missing]" >&2
  exit 2
  ;;
esac

# The first pass only collects the parts' names.
names=()
part() { names+=("$1"); }
all_parts

# Runs a part when its tools are there; skips it otherwise, or in CI fails
# (cannot_run_here).
number=0
part() {
  local label=$1 needs=$2
  shift 2
  number=$((number + 1))
  local tool
  for tool in $needs; do
    there "$tool" && continue
    local why="$tool is not installed"
    declare -F "$tool" >/dev/null && why="it needs $tool"
    cannot_run_here "$label ($*)" "$why" || failed "$number" "CI needs $tool: $why"
    skipped+=("$label")
    return 0
  done
  echo "== $number of ${#names[@]}: $label ($*)"
  at_work "$label" "$@" || failed "$number" "$* ended with status $?"
}

# The Windows suite stops its Wine server at the end; this covers a run cut short.
trap 'WINEPREFIX="$PWD/build-wine" wineserver -k 2>/dev/null || true' EXIT

skipped=()
all_parts

# The run's last line: every part passed, or those that ran, and how long it took.
took="$((SECONDS / 60)) min $((SECONDS % 60)) s"
if [ "${#skipped[@]}" -eq 0 ]; then
  echo "All ${#names[@]} parts passed in $took."
else
  echo "$((${#names[@]} - ${#skipped[@]})) of ${#names[@]} parts passed in $took;" \
    "skipped: $(printf '%s; ' "${skipped[@]}" | sed 's/; $//')."
fi
