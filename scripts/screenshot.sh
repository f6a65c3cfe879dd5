#!/usr/bin/env bash
# Takes docs/screenshot.png of the real window under a private X server. Pass extra xdotool
# steps as arguments ("key Return", "mousemove 400 150") to show the window in use.
set -euo pipefail
cd "$(dirname "$0")/.."
binary=${HALUMO_BINARY:-build/halumo}
out=${SCREENSHOT:-docs/screenshot.png}
for display in $(seq 95 140); do [ -e "/tmp/.X11-unix/X$display" ] || break; done
Xvfb ":$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $halumo 2>/dev/null; wait $halumo 2>/dev/null; kill $xvfb 2>/dev/null || true' EXIT
export DISPLAY=":$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
QT_QPA_PLATFORM=xcb "$binary" &
halumo=$!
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
