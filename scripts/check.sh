#!/usr/bin/env bash
# The deeper checks: every unit and end-to-end test built with clang under AddressSanitizer
# and UndefinedBehaviorSanitizer (into build-check/, without the Qt programs), then each fuzz
# target for FUZZ_SECONDS (default 30). Expects scripts/deps.sh to have run.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-check}
fuzz_seconds=${FUZZ_SECONDS:-30}
CXX=clang++-16 cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZ520_SANITIZE=ON -DZ520_FUZZ=ON \
  -DZ520_BUILD_GUI=OFF -DZ520_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j2
(cd "$build_dir" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest -j2 --output-on-failure --timeout 300)
bash fuzz/run.sh "$fuzz_seconds" "$build_dir"
