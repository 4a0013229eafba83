#!/usr/bin/env bash
# Installs what is missing, then builds and runs the tests twice: an optimised
# build, and a debug build with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer (a leak in a test or in a program it runs fails
# the test); then fuzzes every file reader for 20 s (tools/fuzz.sh); then
# runs the multithreaded score-library tests under ThreadSanitizer
# (tools/tsan.sh, on at most 4 cores: its builds and runs are heavy).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)

echo "=== optimised build"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DBNSL_WERROR=ON
cmake --build build/release -j "$jobs"
(cd build/release && ctest --output-on-failure -j "$jobs")

echo "=== sanitizer build"
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DBNSL_SANITIZE=ON -DBNSL_WERROR=ON
cmake --build build/sanitize -j "$jobs"
(cd build/sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs")

echo "=== fuzzing the file readers"
bash tools/fuzz.sh 20

echo "=== ThreadSanitizer build"
bash tools/tsan.sh
