#!/usr/bin/env bash
# Takes docs/screenshot.png of the real window under a private X server. Pass extra xdotool
# steps as arguments ("key Return", "mousemove 400 150") to show the window in use.
set -euo pipefail
cd "$(dirname "$0")/.."
binary=${HALUMO_BINARY:-build/halumo}
out=${SCREENSHOT:-docs/screenshot.png}
source tests/support/servers.sh
trap halumo_stop_started EXIT
halumo_start_xvfb 800x600x24 /dev/null
QT_QPA_PLATFORM=xcb "$binary" &
halumo_started_add $!
window=""
for _ in $(seq 300); do
    window=$(xdotool search --name '^Halumo$' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "no window" >&2; exit 1; }
sleep 0.5
for step in "$@"; do
    # shellcheck disable=SC2086
    xdotool $step
    sleep 0.3
done
import -window "$window" "$out"
echo "wrote $out"
