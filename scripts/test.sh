#!/usr/bin/env bash
# Runs every test tier: unit and scenario tests, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, the fuzz corpus
# replay in both fuzz flavours, the whole-process tests and the page tests.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

# Most tests spend their time waiting (for a process, a page, a timer), not computing: twice
# as many at once as there are cores keeps the cores busy.
test_jobs=$((2 * $(nproc)))
# Each step reports how long it took, and the run ends (passed or not) with the table of steps,
# so that every CI log shows where the time goes.
step_name="" step_start=0 timings=()
end_step() {
  [[ -n $step_name ]] || return 0
  local took=$((SECONDS - step_start))
  printf '=== %s (took %d s)\n' "$step_name" "$took"
  timings+=("$(printf '%6d s  %s' "$took" "$step_name")")
  step_name=""
}
step() {
  end_step
  step_name=$* step_start=$SECONDS
  printf '\n=== %s\n' "$*"
}
report_timings() {
  end_step
  printf '\n=== time per step\n'
  printf '%s\n' "${timings[@]}"
  printf '%6d s  total\n' "$SECONDS"
}
trap report_timings EXIT

step "build and unit tests"
# One release build holds both flavours of tessel (they differ in main.cpp alone) and the
# benchmarks, so that nothing the steps below run from it is compiled twice.
./scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DTESSEL_BENCH=ON
ctest --test-dir build --output-on-failure --no-tests=error -j "$test_jobs" -E '^DevTesselTest\.'

step "development flavour"
# The development tessel as a whole process, beside the release one.
ctest --test-dir build --output-on-failure --no-tests=error -j "$test_jobs" -R '^DevTesselTest\.'

step "AddressSanitizer and UndefinedBehaviorSanitizer"
# At -O1 the instrumented tests run faster, and a file compiles in about the time it takes at -O0.
# The fuzz targets are built here too, as programs that replay their corpus (see the step below).
asan=(-DTESSEL_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1"
  -DTESSEL_FUZZ_REPLAY=ON)
./scripts/build.sh build-asan "${asan[@]}"
ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$PWD/tests/lsan_suppressions.txt" UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$test_jobs"

step "ThreadSanitizer (threaded tests)"
# Only the executables with threaded tests: the rest would be built for nothing.
TESSEL_TARGETS=threaded_tests ./scripts/build.sh build-tsan -DTESSEL_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure --no-tests=error -j "$test_jobs" -L threaded

step "benchmarks (built and run once, briefly, so they cannot rot)"
mapfile -t benches < <(find build/bench -type f -name '*_bench' -perm -u+x | sort)
((${#benches[@]})) || { echo "no benchmarks were built"; exit 1; }
# A benchmark whose own check fails (an error it reports) exits non-zero and fails the step.
for bench in "${benches[@]}"; do
  echo "--- $(basename "$bench")"
  "$bench" --benchmark_min_time=0.001 || { echo "benchmark failed: $bench"; exit 1; }
done

step "fuzz corpus replay"
# The targets of the sanitizer build above, each feeding its corpus to the code that build
# compiled.
TESSEL_TARGETS=fuzz_targets ./scripts/build.sh build-asan "${asan[@]}"
mapfile -t fuzz_targets <build-asan/fuzz_targets.txt
((${#fuzz_targets[@]})) || { echo "no fuzz targets were found"; exit 1; }
# replay_corpora <build folder> [arguments for each target...]: every target of that build fed
# its corpus, with every finding fatal.
replay_corpora() {
  local dir=$1 name target corpus
  shift
  for name in "${fuzz_targets[@]}"; do
    target=$(find "$dir/fuzz" -type f -name "$name" -perm -u+x | head -n 1)
    corpus="fuzz/corpus/${name#fuzz_}"
    [[ -n $target && -d $corpus ]] || { echo "fuzz target without binary or corpus: $dir $name"; exit 1; }
    if ! ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "$target" "$@" "$corpus" >"$dir/$name.log" 2>&1; then
      tail -n 60 "$dir/$name.log"
      echo "fuzz replay failed: $dir $name"
      exit 1
    fi
    echo "replayed $name ($dir)"
  done
}
replay_corpora build-asan

step "libFuzzer flavour (clang)"
# The flavour that searches for new inputs compiles the program's sources once more, with clang
# and coverage. Built and run over its corpus here (-runs=0: no search), so that a change to the
# program cannot leave it behind the replay flavour unnoticed.
TESSEL_TARGETS=fuzz_targets ./scripts/build.sh build-fuzz -DTESSEL_FUZZ=ON -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1"
mapfile -t searched <build-fuzz/fuzz_targets.txt
[[ ${searched[*]} == "${fuzz_targets[*]}" ]] || { echo "the two fuzz flavours build other targets"; exit 1; }
replay_corpora build-fuzz -runs=0

step "pages"
[[ -f ui/package.json ]] || { echo "the page tier is missing: ui/package.json"; exit 1; }
# The end-to-end page tests run against the release build of tessel and the development one.
(cd ui && TESSEL_EXE="$PWD/../build/src/lib/app/tessel" TESSEL_DEV_EXE="$PWD/../build/src/lib/app/dev/tessel" npm test)
echo
echo "all tests passed"
