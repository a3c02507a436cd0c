#!/usr/bin/env bash
# Builds tessel and runs it on the simulated macOS with your HOME.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build -DCMAKE_BUILD_TYPE=Release
exec build/src/lib/app/tessel "$@"
