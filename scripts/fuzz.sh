#!/usr/bin/env bash
# Installs what is missing, builds the loaders' fuzz targets with clang into
# build-fuzz/ and runs each from a copy of its corpus for the number of inputs
# its quill_fuzz_target() line gives, under a fixed seed. Fails if a target
# crashes, leaks, hangs or trips a sanitizer; the input that did it is kept
# under build-fuzz/artifacts/ and the target's whole log under build-fuzz/logs/.
# Where address randomisation can be turned off, a run tries the same inputs
# every time, save where a loader draws on the clock or a random seed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
build="$top/build-fuzz"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DQUILL_FUZZ=ON
cmake --build "$build" --parallel "$(nproc)"

# libFuzzer adds what it finds to the corpus folder it is given, and the
# document target writes its input to a file: both go to a scratch folder.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fixed=()
if setarch "$(uname -m)" -R true 2>/dev/null; then fixed=(setarch "$(uname -m)" -R); fi
mkdir -p "$build/artifacts" "$build/logs"
failed=()
while IFS=$'\t' read -r name program corpus runs; do
  cp -r "$corpus" "$scratch/$name"
  log="$build/logs/$name.log"
  echo "$name: $runs inputs from ${corpus#"$top"/}"
  if "${fixed[@]}" "$program" -seed=1 -runs="$runs" -reload=0 -timeout=60 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$name-" "$scratch/$name" >"$log" 2>&1; then
    grep -E '^(Done|stat::)' "$log" | sed 's/^/  /'
  else
    # Everything but the fuzzer's progress lines: the report and the input.
    grep -vE '^#[0-9]+[[:space:]]' "$log" | sed 's/^/  /'
    failed+=("$name")
  fi
done <"$build/fuzz_targets.txt"
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz targets failed: ${failed[*]}" >&2
  exit 1
fi
