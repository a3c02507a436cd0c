#!/usr/bin/env bash
# Remakes the tutorial videos and posters in tutorials/ from the real settings window.
# Needs the built tessel (build/ by default, or TESSEL_EXE), Chromium and ffmpeg.
set -euo pipefail
cd "$(dirname "$0")/.."
exe="${TESSEL_EXE:-$PWD/build/src/lib/app/tessel}"
[ -x "$exe" ] || { echo "no tessel at $exe; build first (scripts/build.sh build)" >&2; exit 1; }
(cd ui && npm run build >/dev/null)
node ui/tools/make-tutorials.mjs "$exe" "$PWD/tutorials" "$@"
