#!/usr/bin/env bash
# Halumo on PipeWire's JACK: PipeWire and WirePlumber from Debian, headless (no sound card: the
# graph runs on PipeWire's dummy driver), in a runtime folder and a session bus of their own.
# Halumo's own port is connected to one receiver and a set-up sends to another one's input
# (Halumo:device); a click plays; PipeWire restarts, with the receivers; Halumo makes its ports
# and both connections again by itself, and what it plays then arrives, in order.
#
#   e2e_pipewire_jack.sh [mpe]
# mpe: with several fingers on, the restarted device is told the zone and the bend ranges again
# before anything else, its stream passes the MPE checker, and closing leaves every wheel at rest.
set -euo pipefail
mode=${1:-}
if [ -z "${HALUMO_PRIVATE_BUS:-}" ]; then
    HALUMO_PRIVATE_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$(dirname "$0")/e2e_common.sh"
# MIDI_RECEIVE: a receiver that takes every message (tests/support/midi_receive).
RECEIVE=${MIDI_RECEIVE:?path of midi_receive}
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset JACK_DEFAULT_SERVER JACK_NO_START_SERVER PIPEWIRE_REMOTE
# Every JACK client below runs through pw-jack (PipeWire's libjack in place of jackd's).
pwjack() { pw-jack "$@"; }

pipewire_pid='' wireplumber_pid=''
start_pipewire() { # start_pipewire ROUND
    pipewire >"$work/pipewire-$1.log" 2>&1 &
    pipewire_pid=$!
    halumo_started_add "$pipewire_pid"
    for _ in $(seq 50); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.1; done
    wireplumber >"$work/wireplumber-$1.log" 2>&1 &
    wireplumber_pid=$!
    halumo_started_add "$wireplumber_pid"
    for _ in $(seq 100); do pwjack jack_lsp >/dev/null 2>&1 && return 0; sleep 0.1; done
    fail "PipeWire's JACK did not come up: $(cat "$work/pipewire-$1.log")"
}
stop_pipewire() {
    halumo_stop "$wireplumber_pid"
    halumo_stop "$pipewire_pid"
}

receivers=()
start_receivers() { # start_receivers ROUND: own (Halumo:out's) and device (the set-up's)
    local name
    receivers=()
    for name in own device; do
        pw-jack "$RECEIVE" "halumo-$name" >"$work/$name-$1.txt" 2>&1 &
        receivers+=($!)
        halumo_started_add $!
    done
    for _ in $(seq 100); do
        [ "$(pwjack jack_lsp | grep -c '^halumo-\(own\|device\):input$')" = 2 ] && return 0
        sleep 0.1
    done
    fail "the receivers did not register: $(pwjack jack_lsp)"
}
stop_receivers() { local pid; for pid in "${receivers[@]}"; do halumo_stop "$pid"; done; }

# Halumo's two connections, as jack_lsp -c shows them: "Halumo:out>halumo-own:input" ...
wiring() { pwjack jack_lsp -c | awk '/^[^ ]/ {port=$1} /^ / && port ~ /^Halumo:/ {print port ">" $1}'; }
wired() {
    local w
    w=$(wiring)
    grep -qx 'Halumo:out>halumo-own:input' <<<"$w" && grep -qx 'Halumo:device>halumo-device:input' <<<"$w"
}
# What there is when the wiring is not as it should be: the ports with their connections, the
# windows (a message box?), and what Halumo and PipeWire printed.
graph() {
    local id
    echo "--- ports and connections:"
    pwjack jack_lsp -c 2>&1 || true
    echo "--- windows:"
    for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        xdotool getwindowname "$id" 2>/dev/null || true
    done
    echo "--- Halumo:"
    tail -n 20 "$work/halumo.log" 2>/dev/null || true
    echo "--- PipeWire:"
    tail -n 20 "$work"/pipewire-*.log 2>/dev/null || true
}
bytes() { # bytes FILE: one message a line
    python3 - "$1" <<'PYEOF'
import re, sys
for line in open(sys.argv[1]):
    m = re.match(r"\s*\d+:((?: [0-9a-fA-F]{2}){1,3})(?: |$)", line)
    if m:
        print(m.group(1).strip().lower())
PYEOF
}

start_pipewire 1
start_receivers 1
start_x
cat >"$work/pipewire.halumo" <<SETUP
[Output]
Device=JACK: halumo-device:input
Enabled=true
SETUP
if [ "$mode" = mpe ]; then
    printf '\n[MPE]\nEnabled=true\nMembers=4\n' >>"$work/pipewire.halumo"
fi
pw-jack env QT_QPA_PLATFORM=xcb "$HALUMO" "$work/pipewire.halumo" >"$work/halumo.log" 2>&1 &
halumo_pid=$!
halumo_started_add "$halumo_pid"
for _ in $(seq "$StartWait"); do
    window=$(xdotool search --onlyvisible --name '^Halumo — pipewire$' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && pwjack jack_lsp | grep -q '^Halumo:out$' && break
    sleep 0.1
done
[ -n "${window:-}" ] || fail "no Halumo window: $(cat "$work/halumo.log")"
pwjack jack_connect Halumo:out halumo-own:input
started=$(date +%s.%N)
for _ in $(seq "$StartWait"); do wired && break; sleep 0.1; done
wired || fail "not wired at the start: $(wiring)
$(graph)"
awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN{printf "wired %.1f s after the window\n", b - a}'
timeout 5 xdotool windowactivate --sync "$window" 2>/dev/null || focus_window
find_pad

# A click at the centre switches the pad on (mouse: no touchpad here) and plays there.
xdotool mousemove $((pad_x + 200)) $((pad_y + 150)) click 1
sleep 0.5

stop_receivers
stop_pipewire
restarted=$(date +%s.%N)
start_pipewire 2
start_receivers 2
for _ in $(seq 300); do wired && break; sleep 0.1; done
wired || fail "the wiring was not made again after PipeWire restarted: $(wiring)
$(graph)"
awk -v a="$restarted" -v b="$(date +%s.%N)" 'BEGIN{printf "wired again %.1f s after the restart\n", b - a}'

xdotool mousemove $((pad_x + 300)) $((pad_y + 75))
sleep 0.5
stop_halumo
sleep 0.5

before=$(bytes "$work/device-1.txt")
after=$(bytes "$work/device-2.txt")
echo "before the restart:" $before
echo "after the restart:" $after
[ -z "$(bytes "$work/own-1.txt")$(bytes "$work/own-2.txt")" ] ||
    fail "Halumo's own port played though a device was chosen"
if [ "$mode" = mpe ]; then
    CHECK=${MPE_CHECK:?path of mpe_check}
    # The synth that came back with the server holds nothing: it is told the zone (registered
    # parameter 6: 4 members on the manager, 48 semitones on each member) before anything else.
    [ "$(head -n3 <<<"$after" | tr '\n' ' ')" = "b0 65 00 b0 64 06 b0 06 04 " ] ||
        fail "the restarted device was not told the zone first: $(tr '\n' ' ' <<<"$after")"
    grep -qx 'b4 06 30' <<<"$after" || fail "no bend range for member 4 after the restart"
    "$CHECK" --members 4 <<<"$before" || fail "before the restart: the stream breaks the MPE rules"
    "$CHECK" --members 4 <<<"$after" || fail "after the restart: the stream breaks the MPE rules"
    wheels_at_rest <<<"$after" || fail "closing left a pitch wheel off centre"
    echo PASS
    exit 0
fi
[ "$(tr '\n' ' ' <<<"$before")" = "e0 00 40 b0 01 40 e0 00 40 b0 01 40 " ] ||
    fail "the click did not play the centre"
# The move (x 0.75, y 0.75), then shut-down sets controller 1 back and the pitch wheel back to
# the centre: nothing else, in this order.
[ "$(tr '\n' ' ' <<<"$after")" = "e0 7f 5f b0 01 5f b0 01 00 e0 00 40 " ] ||
    fail "after the restart: '$(tr '\n' ' ' <<<"$after")'"
echo PASS
