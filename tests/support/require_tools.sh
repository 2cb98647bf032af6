# Sourced by the tests that are scripts. require_tools ends the test when a
# tool it names is missing: CTest reports it skipped (77), except in CI,
# where every test must run and a missing tool fails it.
require_tools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "$tool is not installed"
      [ "${CI:-}" = true ] && exit 1
      exit 77
    fi
  done
}
