#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for
# the given number of seconds (default 60), all at once. Seeds come from
# fuzz/corpus/<target>; what a run finds stays in build-fuzz/corpus/<target>.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

CXX_FUZZ=""
for candidate in clang++-16 clang++-17 clang++-18; do
  if command -v "$candidate" >/dev/null 2>&1; then
    CXX_FUZZ=$candidate
    break
  fi
done
if [[ -z "$CXX_FUZZ" ]]; then
  echo "fuzz: skipped: clang++ 16 or newer with libFuzzer is not installed (scripts/setup installs clang-16)"
  exit 0
fi

cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER="$CXX_FUZZ" -DCMAKE_BUILD_TYPE= >/dev/null
cmake --build build-fuzz -j "${JOBS:-4}"

targets=()
for target in fuzz_args fuzz_paths fuzz_base64; do
  [[ -x "build-fuzz/$target" ]] && targets+=("$target")
done
pids=()
for target in "${targets[@]}"; do
  seeds="fuzz/corpus/${target#fuzz_}"
  corpus="build-fuzz/corpus/${target#fuzz_}"
  mkdir -p "$corpus" "build-fuzz/crashes"
  build-fuzz/"$target" "$corpus" "$seeds" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/crashes/$target-" >"build-fuzz/$target.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz: ${targets[$i]}: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/${targets[$i]}.log" | grep -o '[0-9]*$') runs, clean"
  else
    echo "fuzz: ${targets[$i]} FAILED:"
    tail -40 "build-fuzz/${targets[$i]}.log"
    failed=1
  fi
done
exit $failed
