#!/usr/bin/env bash
# The static checks of the code, one line each, ending with the count that
# scripts/run-tests.sh adds to its totals:
#   checks: N passed, M failed
# A failed check prints its own output; the exit status is non-zero when any
# check failed. Needs the UI's npm packages (scripts/bootstrap.sh).
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

passed=0 failed=0

# check NAME COMMAND...: runs the command, quietly unless it fails.
check() {
  local name=$1 output status
  shift
  output=$("$@" 2>&1) && status=0 || status=$?
  if ((status == 0)); then
    printf 'ok    %s\n' "$name"
    passed=$((passed + 1))
  else
    printf 'FAIL  %s: %s\n' "$name" "$*"
    printf '%s\n' "$output" | sed 's/^/      /'
    failed=$((failed + 1))
  fi
}

check "engine module arrows" node scripts/check-module-arrows.mjs
check "module-arrow check's own tests" node --test --test-reporter=dot scripts/check-module-arrows.test.mjs
check "C++ format (clang-format)" scripts/check-format.sh
check "UI lint (ESLint)" npm --prefix ui run --silent lint
check "UI format (Prettier)" npm --prefix ui run --silent format:check
check "UI types (tsc)" npm --prefix ui run --silent typecheck

echo "checks: $passed passed, $failed failed"
((failed == 0))
