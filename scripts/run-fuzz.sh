#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build/fuzz) and runs them over
# their committed corpora within one time budget, shared equally. New inputs
# go to a scratch folder, so the committed corpus only changes by hand. Exits
# non-zero when a fuzzer finds a crash, a leak or a timeout (its reproducer
# is left in build/fuzz).
#   FUZZ_SECONDS  the budget of the whole run (default 120)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
budget=${FUZZ_SECONDS:-120}
build=build/fuzz

if [[ ! -f $build/build.ninja ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DTAVRO_FUZZ=ON -DTAVRO_BUILD_TESTS=OFF -DTAVRO_BUILD_BENCH=OFF -DTAVRO_BUILD_HOST=OFF
fi

# fuzzer-binary (in the build folder):corpus-folder[:dictionary]
fuzzers=(
  engine/serialization/tavro_open_fuzz:engine/serialization/fuzz/corpus/open:engine/serialization/fuzz/open.dict
  engine/serialization/tavro_lz4_block_fuzz:engine/serialization/fuzz/corpus/lz4_block
  engine/api/tavro_paste_fuzz:engine/api/fuzz/corpus/paste:engine/api/fuzz/paste.dict
  engine/api/tavro_recover_fuzz:engine/api/fuzz/corpus/recover
  engine/text/tavro_font_fuzz:engine/text/fuzz/corpus/font
  engine/vector/tavro_vector_fuzz:engine/vector/fuzz/corpus/vector
  engine/media/tavro_image_fuzz:engine/media/fuzz/corpus/image
  engine/svg/tavro_svg_fuzz:engine/svg/fuzz/corpus/svg:engine/svg/fuzz/svg.dict
)
seconds=$((budget / ${#fuzzers[@]}))
((seconds > 0)) || seconds=1
targets=()
for entry in "${fuzzers[@]}"; do targets+=("$(basename "${entry%%:*}")"); done
cmake --build "$build" -j 2 --target "${targets[@]}"

passed=0 failed=0
for entry in "${fuzzers[@]}"; do
  IFS=: read -r binary corpus dict <<< "$entry"
  name=$(basename "$binary")
  options=()
  if [[ -n $dict ]]; then options+=(-dict="$root/$dict"); fi
  scratch=$(mktemp -d)
  echo "==> $name for ${seconds}s over $corpus"
  log="$build/$name.log"
  if (cd "$build" && "./$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=1 "${options[@]}" "$scratch" "$root/$corpus") > "$log" 2>&1; then
    passed=$((passed + 1))
    grep -E '^stat::number_of_executed_units|^Done' "$log" || true
  else
    failed=$((failed + 1))
    tail -n 40 "$log"
    echo "FAILED: $name (reproducer in $build, log $log)"
  fi
  rm -rf "$scratch"
done
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
