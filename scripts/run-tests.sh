#!/usr/bin/env bash
# Runs every test suite of the built tree (make test builds it first) and ends
# with one line counting the tests of all suites. A failing suite does not stop
# the others; the exit status is non-zero when any test failed.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

passed=0 failed=0 failed_suites=()

# suite NAME COMMAND...: runs one suite, adds its counts to the totals.
suite() {
  local name=$1 log="$logs/$1.log"
  shift
  printf '\n==> %s: %s\n' "$name" "$*"
  "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]} p f
  # ctest: "100% tests passed, 0 tests failed out of 12"
  # node --test: "# pass 12" / "# fail 0" (tap) or "ℹ pass 12" (spec)
  # vitest: "      Tests  1 failed | 11 passed (12)"
  # fuzz and checks: "fuzz: 3 passed, 0 failed"
  if read -r f total < <(sed -nE 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\1 \2/p' "$log" | tail -n 1); then
    p=$((total - f))
  elif grep -qE '^ *Tests +.*\([0-9]+\)$' "$log"; then
    p=$(sed -nE 's/^ *Tests +.*[^0-9]([0-9]+) passed.*/\1/p' "$log" | tail -n 1)
    f=$(sed -nE 's/^ *Tests +([0-9]+) failed.*/\1/p' "$log" | tail -n 1)
  elif read -r p f < <(sed -nE 's/^(fuzz|checks): ([0-9]+) passed, ([0-9]+) failed$/\2 \3/p' "$log" | tail -n 1); then
    :
  else
    p=$(sed -nE 's/^(#|ℹ) pass ([0-9]+)$/\2/p' "$log" | tail -n 1)
    f=$(sed -nE 's/^(#|ℹ) fail ([0-9]+)$/\2/p' "$log" | tail -n 1)
  fi
  p=${p:-0} f=${f:-0}
  # A suite that fails without counting a failed test (a crash, a build or
  # load error) still counts as one failure.
  if ((status != 0 && f == 0)); then f=1; fi
  passed=$((passed + p)) failed=$((failed + f))
  if ((status != 0)); then failed_suites+=("$name"); fi
}

suite checks scripts/check-code.sh
suite native ctest --test-dir build/native --output-on-failure -j2 --label-exclude e2e
suite svg node --test --test-reporter=spec scripts/svg-compare.test.mjs
suite host-e2e ctest --test-dir build/native --output-on-failure --label-regex e2e
suite ui env NO_COLOR=1 npm --prefix ui run --silent test
suite wasm node --test --test-reporter=spec engine/wasm/tests/*.test.mjs
suite browser node --test --test-reporter=spec engine/wasm/tests/browser/*.test.mjs ui/e2e/*.test.mjs
suite fuzz scripts/run-fuzz.sh

echo
if ((${#failed_suites[@]})); then
  echo "FAILED suites: ${failed_suites[*]}"
else
  echo "All test suites passed."
fi
echo "tests: $passed passed, $failed failed"
((${#failed_suites[@]} == 0))
