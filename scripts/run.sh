#!/usr/bin/env bash
# Builds Keyloft.app (the two programs, the page set and the bundle, nothing else) and runs its
# tessel on the seeded simulated macOS (seed/machine/). The seed is copied to a fresh folder
# first, so the repository is never written to; what the program does to the machine is shown
# here as it happens, and the lines you type drive the machine (docs/keysim.md).
#
# The simulated Mac has a home folder of its own that lasts between runs, build/run/home
# (settings, caches, logs); remove that folder to start afresh. With --real-home the program
# uses your own HOME instead. With --no-permissions the machine starts as a Mac where Keyloft
# was just installed: Accessibility and Input Monitoring not granted yet. Other arguments go
# to tessel.
#
# Permissions are granted and revoked "in System Settings" by the input lines `trusted on|off`
# and `input-monitoring on|off`, or by touching or removing the files
#   <machine folder>/permissions/accessibility      (seen by tessel at once)
#   <machine folder>/permissions/inputMonitoring    (counts after the relaunch step)
set -euo pipefail
cd "$(dirname "$0")/.."

home="$PWD/build/run/home"
permissions=seed
while [[ $# -gt 0 ]]; do
  case $1 in
    --real-home) home=$HOME ;;
    # A Mac where Keyloft was just installed: neither permission granted yet.
    --no-permissions) permissions=none ;;
    *) break ;;
  esac
  shift
done

# One line that says what is going on, rewritten in place on a terminal (elsewhere a line per
# step); the whole output is kept in build/run/build.log.
status() { [[ -t 2 ]] && printf '\r\033[K%s' "$*" >&2 || printf '%s\n' "$*" >&2; }
mkdir -p build/run
log=build/run/build.log
status "run: checking the installed packages (scripts/setup.sh)"
if ! ./scripts/setup.sh >"$log" 2>&1; then
  echo >&2
  cat "$log" >&2
  exit 1
fi
status "run: configuring"
# Ninja's [n/m] lines become the one status line; the page build has a line of its own.
if ! TESSEL_TARGETS=keyloft_bundle ./scripts/build.sh build -DCMAKE_BUILD_TYPE=Release 2>&1 |
  tee -a "$log" | while IFS= read -r line; do
    case $line in
      *"Packing the page set"*) step="run: building the pages (ui/)" ;;
      \[*/*\]*) step="run: compiling" count=" ${line%%]*}]" ;;
      *) continue ;;
    esac
    if [[ -t 2 ]]; then
      status "$step${count:-}"
    elif [[ $step != "${shown:-}" ]]; then
      shown=$step
      status "$step"
    fi
  done; then
  echo >&2
  grep -v '^\[[0-9]*/[0-9]*\]' "$log" | tail -n 60 >&2
  echo "run: the build failed; the whole output is in $log" >&2
  exit 1
fi
status "run: starting tessel"
[[ -t 2 ]] && echo >&2

mkdir -p "$home"
machine=$(mktemp -d "${TMPDIR:-/tmp}/keyloft-machine-XXXXXX")
cp -R seed/machine/. "$machine/"
# An empty permissions/ is taken as it is; without one the seed's machine.json fills it.
[[ $permissions == none ]] && mkdir "$machine/permissions"
touch "$machine/effects.log"
echo "simulated machine: $machine" >&2
echo "simulated home: $home" >&2
tail --pid=$$ -n +1 -F "$machine/effects.log" 2>/dev/null | sed -u 's/^/[machine] /' &
shower=$!
trap 'kill "$shower" 2>/dev/null; rm -rf "$machine"' EXIT
# Not exec: the folder is removed once tessel ends (a relaunch replaces the process in place).
HOME="$home" TESSEL_SIM_DIR="$machine" build/Keyloft.app/Contents/MacOS/tessel "$@"
