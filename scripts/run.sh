#!/usr/bin/env bash
# Builds Keyloft.app and runs its tessel on the seeded simulated macOS (seed/machine/), with
# your HOME. The seed is copied to a fresh folder first, so the repository is never written
# to; what the program does to the machine is shown here as it happens.
#
# When the seed lacks a permission ("trusted" or "inputMonitoring" false in machine.json), the
# settings window starts the permission guide. To grant a permission "in System Settings":
#   touch <machine folder>/permissions/accessibility        (seen by tessel at once)
#   touch <machine folder>/permissions/inputMonitoring      (counts after the relaunch step)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build -DCMAKE_BUILD_TYPE=Release

machine=$(mktemp -d "${TMPDIR:-/tmp}/keyloft-machine-XXXXXX")
cp -R seed/machine/. "$machine/"
touch "$machine/effects.log"
echo "simulated machine: $machine" >&2
tail --pid=$$ -n +1 -F "$machine/effects.log" 2>/dev/null | sed -u 's/^/[machine] /' &
shower=$!
trap 'kill "$shower" 2>/dev/null; rm -rf "$machine"' EXIT
# Not exec: the folder is removed once tessel ends (a relaunch replaces the process in place).
TESSEL_SIM_DIR="$machine" build/Keyloft.app/Contents/MacOS/tessel "$@"
