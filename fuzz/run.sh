#!/usr/bin/env bash
# Runs every libFuzzer target (fuzz/<name>.cpp -> fuzz_<name>) for SECONDS, one after another,
# on a scratch copy of its seeds in the build folder; the repository's corpus is never written.
#
#   fuzz/run.sh SECONDS [BUILD_DIR]    BUILD_DIR defaults to build-fuzz beside this folder
#
# The build folder must be configured with -DZ520_FUZZ=ON -DZ520_SANITIZE=ON (clang-16);
# missing fuzz programs are built. Prints one line per target; exits 1 when any target found
# a crash, leak, sanitizer report or timeout, after naming the input and the report's end.
set -euo pipefail

usage() {
  echo "usage: $0 SECONDS [BUILD_DIR]" >&2
  exit 2
}
[[ $# -ge 1 && $# -le 2 ]] || usage
[[ $1 =~ ^[1-9][0-9]*$ ]] || usage
readonly seconds=$1
readonly fuzz_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
readonly build_dir=$(realpath -m -- "${2:-$fuzz_dir/../build-fuzz}")
readonly per_input_timeout=10  # seconds; an input slower than this is reported as a finding
readonly rss_limit_mb=2048

if [[ ! -f $build_dir/CMakeCache.txt ]]; then
  echo "$build_dir is not a configured build folder; configure it with" >&2
  echo "  CXX=clang++-16 cmake -S <repo> -B $build_dir -DZ520_SANITIZE=ON -DZ520_FUZZ=ON -DZ520_BUILD_GUI=OFF" >&2
  exit 2
fi

targets=()
for source in "$fuzz_dir"/*.cpp; do
  targets+=("$(basename "$source" .cpp)")
done

missing=()
for name in "${targets[@]}"; do
  [[ -x $build_dir/fuzz/fuzz_$name ]] || missing+=("fuzz_$name")
done
if ((${#missing[@]} > 0)); then
  cmake --build "$build_dir" -j2 --target "${missing[@]}"
fi

# Sanitizer reports end the run with a stack; leaks are looked for at the end of each input.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=0:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# The last "cov: N ft: M" of a log, or "-".
last_stat() {
  local key=$1 log=$2
  grep -o "$key: [0-9]*" "$log" | tail -n 1 | cut -d' ' -f2 || true
}

failed=0
for name in "${targets[@]}"; do
  work=$build_dir/fuzz-run/$name
  rm -rf -- "$work"
  mkdir -p -- "$work/corpus" "$work/artifacts"
  if [[ -d $fuzz_dir/corpus/$name ]]; then
    cp -R -- "$fuzz_dir/corpus/$name/." "$work/corpus/"
  fi
  log=$work/fuzz.log

  status=0
  (cd "$work" && "$build_dir/fuzz/fuzz_$name" -jobs=1 -workers=1 -max_total_time="$seconds" \
    -timeout="$per_input_timeout" -rss_limit_mb="$rss_limit_mb" -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" corpus) >"$log" 2>&1 || status=$?
  # With -jobs the fuzzing itself runs in a child whose output is fuzz-0.log.
  if [[ -f $work/fuzz-0.log ]]; then
    cat "$work/fuzz-0.log" >>"$log"
  fi

  runs=$(grep -o "stat::number_of_executed_units: [0-9]*" "$log" | tail -n 1 | cut -d' ' -f2 || true)
  cov=$(last_stat cov "$log")
  ft=$(last_stat ft "$log")
  artifact=$(find "$work/artifacts" -type f -print -quit)
  if [[ $status -eq 0 && -z $artifact ]]; then
    result=ok
  else
    result="FAILED (exit $status)"
    failed=1
  fi
  printf '%-14s runs=%-10s cov=%-6s ft=%-7s %s\n' "$name" "${runs:--}" "${cov:--}" "${ft:--}" "$result"
  if [[ $result != ok ]]; then
    echo "  input: ${artifact:-none written}"
    echo "  log:   $log"
    grep -v '^#[0-9]' "$log" | tail -n 40 | sed 's/^/  | /'
  fi
done
exit "$failed"
