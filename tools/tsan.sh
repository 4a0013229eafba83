#!/usr/bin/env bash
# Builds the tests with ThreadSanitizer and runs the tests that exercise the
# score library from several threads at once: the AD-tree queries, the shared
# stores of the scoring functions and the time-limited score calculator
# (test names containing "Concurrent" or "TimeLimit").
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc 2>/dev/null || echo 2)
if [ "$jobs" -gt 4 ]; then
  jobs=4
fi

# Boost.Asio issues memory fences that ThreadSanitizer does not model; its
# handlers are ordered by the io_context's own locks, which it does see.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DBNSL_TSAN=ON -DBNSL_WERROR=ON \
  -DCMAKE_CXX_FLAGS=-Wno-tsan
cmake --build build/tsan -j "$jobs"
(cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --output-on-failure -j "$jobs" -R 'Concurrent|TimeLimit')
