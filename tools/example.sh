#!/usr/bin/env bash
# The main job on the shipped data set: installs what is missing, builds the
# suite, scores data/housevotes.csv (scorecalc: pss and h file) and learns the
# network of least NCP from them (layersearch). Everything the run writes goes
# to example/; the learned network is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/example -DCMAKE_BUILD_TYPE=Release -DBNSL_TESTS=OFF > /dev/null
cmake --build build/example -j "$jobs" --target scorecalc layersearch > /dev/null

bin="$PWD/build/example/bin"
mkdir -p example
cd example

echo "=== scorecalc data/housevotes.csv housevotes.pss housevotes.h --hasHeader"
"$bin/scorecalc" ../data/housevotes.csv housevotes.pss housevotes.h --hasHeader > scorecalc.log
grep -E "^(variable_[0-9]+ mi|time:)" scorecalc.log
echo "h file: $(cat housevotes.h)"
echo "pss file: $(grep -c '^VAR ' housevotes.pss) variables, $(grep -vcE '^(VAR|META|$)' housevotes.pss) stored parent sets"

echo
echo "=== layersearch housevotes.pss housevotes.h housevotes -n housevotes.net"
"$bin/layersearch" housevotes.pss housevotes.h housevotes -n housevotes.net > layersearch.log
grep -E "^(upppper|All,|time:)" layersearch.log
# The result: the solution line, every variable's parents and the matrix.
sed -n '/^\(Found solution\|no found\)/,$p' layersearch.log \
  | grep -vE "^(node:|BestParents:|remainingVariables:|bb:| [0-9.]+s wall)"
echo
echo "Full logs, the pss and h files and the net file are in example/."
