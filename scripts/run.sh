#!/usr/bin/env bash
# Builds tessel and runs it on the simulated macOS with your HOME.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
if [[ ! -x build/src/lib/app/tessel ]]; then
  echo "tessel is not built yet: the application shell has not landed." >&2
  exit 1
fi
exec build/src/lib/app/tessel "$@"
