#!/usr/bin/env bash
# Builds the fuzz targets of the file readers (clang's libFuzzer with
# AddressSanitizer and UndefinedBehaviorSanitizer, in build/fuzz) and runs
# each: first once over every input that ever failed (tests/fuzz/<target>/
# regressions), then for SECONDS seconds of fuzzing (default 60), starting
# from its seeds (tests/fuzz/<target>/seeds and its fixtures in tests/data)
# and from the inputs found by earlier runs (build/fuzz/corpus/<target>).
# The targets run side by side; a crash, a sanitizer report, a leak, an
# uncaught exception other than a reader's refusal, a reader holding more
# memory than its input allows, and an input taking more than 10 s are
# failures. An input that fails is written to build/fuzz/artifacts/<target>/;
# once it is mended, copy it into the target's regressions.
#
# Usage: tools/fuzz.sh [SECONDS [TARGET...]]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
all=(recordfile pss binaryscores hfile constraints patterndatabase lpfile)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

# The fixtures of tests/data each target starts from, by extension.
declare -A fixtures=([recordfile]=csv [pss]=pss [hfile]=h)

bash tools/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
build=build/fuzz
mkdir -p "$build"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DBNSL_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" > "$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$jobs" --target $(printf 'fuzz_%s ' "${targets[@]}")

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run() {
  local target=$1 source=tests/fuzz/$1 binary=$build/bin/fuzz_$1
  local corpus=$build/corpus/$target artifacts=$build/artifacts/$target seeds=$build/seeds/$target
  mkdir -p "$corpus" "$artifacts/" "$seeds"
  rm -f "$seeds"/*
  cp "$source"/seeds/* "$seeds"/
  if [ -n "${fixtures[$target]:-}" ]; then
    cp tests/data/*."${fixtures[$target]}" "$seeds"/ 2>/dev/null || true
  fi
  local options=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=64 -max_len=4096
                 -print_final_stats=1 -artifact_prefix="$artifacts/")
  if [ -d "$source/regressions" ] && [ -n "$(ls -A "$source/regressions")" ]; then
    "$binary" "${options[@]}" "$source"/regressions/* || return 1
  fi
  "$binary" "${options[@]}" -max_total_time="$seconds" "$corpus" "$seeds"
}

mkdir -p "$build/logs"
pids=()
for target in "${targets[@]}"; do
  run "$target" > "$build/logs/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for k in "${!targets[@]}"; do
  target=${targets[$k]}
  log=$build/logs/$target.log
  if wait "${pids[$k]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    corpus=$(grep -oE 'corp: [0-9]+/[0-9]+[a-zA-Z]+' "$log" | tail -1 | cut -c7-)
    echo "$target: ok, ${runs:-?} executions, corpus ${corpus:-?} (inputs/bytes)"
  else
    failed=1
    echo "$target: FAILED (log: $log)"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|==MEMORY BUDGET==|artifact_prefix|Test unit written)' "$log" | head -5 || true
  fi
done
exit $failed
