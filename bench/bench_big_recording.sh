#!/usr/bin/env bash
# Starting Halumo with a large touchpad recording whose frames share one timestamp, as a user
# gets it, beside floors from the same run: how long until the window shows and until the
# recording is read (the touchpad option looks as after a start with the small recording of the
# same touchpad), and the peak memory (/usr/bin/time -v) of a run that ends once the recording is
# read. Floors: the window with the small recording; the file's size and `cat` of the file.
#
# Usage: bench/bench_big_recording.sh [MEGABYTES [BINARY...]]
#   MEGABYTES  the recording's size (default 254); BINARY halumo programs to compare
#              (default build/halumo); each is run RUNS times (default 3), the medians printed.
set -euo pipefail
cd "$(dirname "$0")/.."
megabytes=${1:-254}
shift || true
binaries=("$@")
[ ${#binaries[@]} -gt 0 ] || binaries=(build/halumo)
runs=${RUNS:-3}
small=tests/data/touchpad/bcm5974-clickpad-protocol-a.evemu
work=$(mktemp -d)
# shellcheck source=../tests/support/servers.sh
source tests/support/servers.sh
trap 'halumo_stop_started; rm -rf "$work"' EXIT
halumo_start_xvfb 1024x768x24 "$work/xvfb.log"
# No MIDI system: the output stays off, and no JACK server is started for Halumo.
export JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=halumo-bench-none QT_QPA_PLATFORM=xcb
big=$work/big.evemu
python3 tests/support/big_recording.py "$small" "$big" "$megabytes"

now_ms() { date +%s%3N; }
find_window() {
    xdotool search --onlyvisible --name '^Halumo$' 2>/dev/null | head -n1 || true
}
option_shot() { import -window "$1" -crop 193x17+416+341 +repage "$2" 2>/dev/null; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# One start of BINARY with RECORDING under /usr/bin/time -v: prints the ms to the window, the ms
# until the touchpad option shows REFERENCE (or, without one, saves it there), the peak RSS KiB.
start_once() { # start_once BINARY RECORDING REFERENCE
    local started shown read_at window='' pid child
    started=$(now_ms)
    HALUMO_TOUCHPAD_REPLAY=$2 /usr/bin/time -v "$1" >"$work/halumo.log" 2>&1 &
    pid=$!
    until [ -n "$window" ]; do
        sleep 0.02
        window=$(find_window)
        kill -0 "$pid" 2>/dev/null || { cat "$work/halumo.log" >&2; return 1; }
    done
    shown=$(now_ms)
    if [ -f "$3" ]; then
        until option_shot "$window" "$work/option.png" &&
            compare -metric AE "$3" "$work/option.png" null: 2>/dev/null; do
            sleep 0.05
        done
    else
        sleep 1
        option_shot "$window" "$3"
    fi
    read_at=$(now_ms)
    child=$(pgrep -P "$pid")
    kill -TERM "$child"
    wait "$pid" || true
    echo "$((shown - started)) $((read_at - started)) $(awk '/Maximum resident/ {print $6}' "$work/halumo.log")"
}

floor_cat=$(/usr/bin/time -f %M cat "$big" 2>&1 >/dev/null)
mb() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; } # KiB as MB
echo "recording: $(du -m "$big" | cut -f1) MB, $(grep -c '^E:' "$big") events; cat of it: peak RSS $(mb "$floor_cat") MB"
for binary in "${binaries[@]}"; do
    reference=$work/reference-$RANDOM.png
    : >"$work/small.txt"
    : >"$work/big.txt"
    start_once "$binary" "$small" "$reference" >/dev/null # the reference picture
    for _ in $(seq "$runs"); do
        start_once "$binary" "$small" "$reference" >>"$work/small.txt"
        start_once "$binary" "$big" "$reference" >>"$work/big.txt"
    done
    echo "$binary (medians of $runs):"
    printf '  window shown:        %6s ms  (floor, small recording: %s ms)\n' \
        "$(cut -d' ' -f1 "$work/big.txt" | median)" "$(cut -d' ' -f1 "$work/small.txt" | median)"
    printf '  recording read:      %6s ms  (floor, small recording: %s ms)\n' \
        "$(cut -d' ' -f2 "$work/big.txt" | median)" "$(cut -d' ' -f2 "$work/small.txt" | median)"
    printf '  peak RSS:            %6s MB  (floors: small recording %s MB, file %s MB, cat %s MB)\n' \
        "$(mb "$(cut -d' ' -f3 "$work/big.txt" | median)")" \
        "$(mb "$(cut -d' ' -f3 "$work/small.txt" | median)")" \
        "$(du -m "$big" | cut -f1)" "$(mb "$floor_cat")"
done
