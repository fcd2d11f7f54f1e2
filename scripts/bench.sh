#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks of bench/ optimised (in
# build-bench/) and runs them one after the other. Arguments name the
# benchmarks to run (db_bench layout_bench ...); none runs them all.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
build="$top/build-bench"
# The Expert's and the diagram's benchmarks drive the program through the
# tests' desktop, so the tests' libraries are configured too (only what the
# benchmarks need is built).
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILL_TESTS=ON -DQUILL_BENCH=ON
if [ $# -gt 0 ]; then
  names=("$@")
else
  names=()
  for src in "$top"/bench/*_bench.cpp; do names+=("$(basename "$src" .cpp)"); done
fi
cmake --build "$build" --parallel "$(nproc)" --target "${names[@]}"
for name in "${names[@]}"; do
  echo "== $name"
  (cd "$build/bench" && "./$name")
done
