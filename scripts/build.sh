#!/usr/bin/env bash
# Configures and builds one build folder.  build.sh <folder> [extra cmake arguments...]
# TESSEL_TARGETS, when set, builds only those targets (separated by blanks).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
launcher=()
# ccache makes a rebuild of an unchanged tree nearly free; paths are hashed relative to the
# checkout so that clones in other folders share the cache.
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
fi
# The folder keeps the arguments it was configured with: other arguments (a sanitizer, an
# option changed in the test script) configure it afresh, so that none is silently ignored and
# none given before lingers in the cache.
# The scripts build from scratch (CI, a first run), where compiling sources in batches halves
# the time; TESSEL_UNITY_BUILD=OFF compiles a file at a time, as a folder configured by hand does.
unity=(-DTESSEL_UNITY_BUILD="${TESSEL_UNITY_BUILD:-ON}")
arguments=$(printf '%q\n' -G Ninja "${launcher[@]}" "${unity[@]}" "$@")
record=$dir/.tessel-configure-arguments
if [[ ! -f $dir/build.ninja || ! -f $record || $(<"$record") != "$arguments" ]]; then
  fresh=()
  [[ -f $dir/CMakeCache.txt ]] && fresh=(--fresh) && echo "build.sh: $dir is configured afresh: its arguments changed"
  rm -f "$record"
  cmake "${fresh[@]}" -S . -B "$dir" -G Ninja "${launcher[@]}" "${unity[@]}" "$@" >/dev/null
  printf '%s\n' "$arguments" >"$record"
fi
targets=()
[[ -n ${TESSEL_TARGETS:-} ]] && read -ra targets <<<"$TESSEL_TARGETS" && targets=(--target "${targets[@]}")
cmake --build "$dir" -j "${TESSEL_JOBS:-$(nproc)}" "${targets[@]}"
