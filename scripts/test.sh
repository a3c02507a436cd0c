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
./scripts/build.sh build
ctest --test-dir build --output-on-failure -j "$jobs"

step "AddressSanitizer and UndefinedBehaviorSanitizer"
./scripts/build.sh build-asan -DTESSEL_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE no-sanitizer

step "ThreadSanitizer (threaded tests)"
./scripts/build.sh build-tsan -DTESSEL_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threaded

step "fuzz corpus replay"
CC=clang CXX=clang++ ./scripts/build.sh build-fuzz -DTESSEL_FUZZ=ON -DTESSEL_TESTS=OFF
for target in build-fuzz/fuzz/*/fuzz_*; do
  [[ -x $target ]] || continue
  name=$(basename "$target")
  "$target" -runs=0 "fuzz/corpus/${name#fuzz_}" >/dev/null 2>&1 || { echo "fuzz replay failed: $name"; exit 1; }
  echo "replayed $name"
done

if [[ -f ui/package.json ]]; then
  step "pages"
  (cd ui && npm test)
fi
echo
echo "all tests passed"
