#!/usr/bin/env bash
# Checks the C++ files of the engine, the desktop host and the command-line
# tool against the style in
# .clang-format (clang-format --dry-run -Werror), or rewrites them with --fix.
#
#   scripts/check-format.sh [--fix] [--verbose] [PATH...]
#
# Without PATH every tracked C++ file under engine/, host/ and cli/ is looked at;
# with PATHs, the tracked C++ files under those (files or folders). The check
# lists the files that differ from the style and exits with 1; --verbose also
# prints each place clang-format would change. CLANG_FORMAT names another
# clang-format binary (the style is tuned to Debian's clang-format 14).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

fix=0 verbose=0 paths=()
for arg in "$@"; do
  case $arg in
    --fix) fix=1 ;;
    --verbose) verbose=1 ;;
    -h | --help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "check-format: unknown option $arg" >&2; exit 2 ;;
    *) paths+=("$arg") ;;
  esac
done
((${#paths[@]})) || paths=(engine host cli)

clang_format=${CLANG_FORMAT:-clang-format}
if ! command -v "$clang_format" >/dev/null 2>&1; then
  echo "check-format: $clang_format not found (scripts/bootstrap.sh installs Debian's clang-format)" >&2
  exit 2
fi

# Tracked files that still exist (a file deleted in the working tree is not
# checked).
files=()
while IFS= read -r -d '' file; do
  [[ -f $file ]] && files+=("$file")
done < <(git ls-files -z -- "${paths[@]}" | grep -zE '\.(cpp|cc|cxx|h|hh|hpp|inl)$' || true)
if ((${#files[@]} == 0)); then
  echo "format: no C++ files under ${paths[*]}"
  exit 0
fi

# Two clang-format processes at a time, 40 files each.
run() { printf '%s\0' "${files[@]}" | xargs -0 -P 2 -n 40 "$clang_format" --style=file "$@"; }

if ((fix)); then
  run -i
  echo "format: ${#files[@]} files formatted"
  exit 0
fi

report=$(run --dry-run -Werror 2>&1) && status=0 || status=$?
if ((status == 0)) && [[ -z $report ]]; then
  echo "format: ${#files[@]} files checked, all formatted"
  exit 0
fi
if ((verbose)); then printf '%s\n' "$report"; fi
# "path:line:col: error: code should be clang-formatted [-Wclang-format-violations]"
differing=$(printf '%s\n' "$report" | sed -nE 's/^(.+):[0-9]+:[0-9]+: error: code should be clang-formatted.*/\1/p' |
  sort | uniq -c | awk '{ printf "  %s (%d places)\n", $2, $1 }')
if [[ -z $differing ]]; then
  # clang-format failed for another reason (a bad .clang-format, a file it
  # cannot read): show what it said.
  printf '%s\n' "$report" >&2
  echo "format: clang-format failed" >&2
  exit 2
fi
printf '%s\n' "$differing"
echo "format: $(printf '%s\n' "$differing" | wc -l) of ${#files[@]} files differ from .clang-format" \
  "(see them with --verbose; scripts/check-format.sh --fix rewrites them)"
exit 1
