#!/usr/bin/env bash
# Runs a command on an Xvfb display of its own, so that no other test's window covers it or
# takes its clicks. Xvfb picks a free display number itself (-displayfd). The screen is
# 1280 x 1024, or $VANTIRO_XVFB_SCREEN (WIDTHxHEIGHTxDEPTH).
set -euo pipefail
number=$(mktemp)
trap 'rm -f "$number"' EXIT
Xvfb -displayfd 3 -screen 0 "${VANTIRO_XVFB_SCREEN:-1280x1024x24}" -nolisten tcp 3>"$number" 2>/dev/null &
server=$!
for _ in $(seq 100); do
    [ -s "$number" ] && break
    sleep 0.1
done
if [ ! -s "$number" ]; then
    echo "with_xvfb: Xvfb did not start" >&2
    kill "$server" 2>/dev/null || true
    exit 1
fi
DISPLAY=":$(head -n1 "$number")"
export DISPLAY
export QT_QPA_PLATFORM=xcb
status=0
"$@" || status=$?
kill "$server" 2>/dev/null || true
wait "$server" 2>/dev/null || true
exit "$status"
