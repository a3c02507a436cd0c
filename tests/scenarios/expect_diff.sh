#!/bin/sh
# Passes only when keysim fails the script because its effects differ (exit status 1 with the
# side-by-side diff), not for any other failure such as an unreadable script or a crash.
out=$("$1" "$2" 2>&1)
status=$?
printf '%s\n' "$out"
[ "$status" -eq 1 ] && printf '%s\n' "$out" | grep -q ': effects differ$'
