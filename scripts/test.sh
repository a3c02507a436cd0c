#!/usr/bin/env bash
# Runs every test tier: unit and scenario tests, the same under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, the fuzz corpus
# replay, the whole-process tests and the page tests.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

jobs=$(nproc)
step() { printf '\n=== %s\n' "$*"; }

step "build and unit tests"
./scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
ctest --test-dir build --output-on-failure -j "$jobs"

step "AddressSanitizer and UndefinedBehaviorSanitizer"
./scripts/build.sh build-asan -DTESSEL_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g1"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE no-sanitizer

step "ThreadSanitizer (threaded tests)"
./scripts/build.sh build-tsan -DTESSEL_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threaded

step "fuzz corpus replay"
if [[ ! -f build-fuzz/build.ninja ]]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTESSEL_FUZZ=ON -DTESSEL_TESTS=OFF >/dev/null
fi
# Only the fuzz targets: the rest of the program is built and tested above.
mapfile -t fuzz_targets < <(ninja -C build-fuzz -t targets all | sed -n 's/^\(fuzz_[a-z_]*\): phony$/\1/p')
cmake --build build-fuzz -j "$jobs" --target "${fuzz_targets[@]}"
for target in build-fuzz/fuzz/*/fuzz_*; do
  [[ -x $target ]] || continue
  name=$(basename "$target")
  "$target" -runs=0 "fuzz/corpus/${name#fuzz_}" >/dev/null 2>&1 || { echo "fuzz replay failed: $name"; exit 1; }
  echo "replayed $name"
done

if [[ -f ui/package.json ]]; then
  step "pages"
  # The end-to-end page test runs against the release build of tessel.
  (cd ui && TESSEL_EXE="$PWD/../build/src/lib/app/tessel" npm test)
fi
echo
echo "all tests passed"
