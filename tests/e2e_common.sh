# Shared by the end-to-end scripts: a private JACK server on its dummy driver, a private X
# server, a MIDI dump client, and clean-up of all of them on exit.
set -euo pipefail

HALUMO=${HALUMO_BINARY:?path of the halumo binary}
work=$(mktemp -d)
# shellcheck source=support/servers.sh
source "$(dirname "${BASH_SOURCE[0]}")/support/servers.sh"
cleanup() {
    halumo_stop_started
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Tenths of a second that Halumo may take to show its window and wire its port: a sanitizer build
# on a loaded 2-core machine takes well over 10 s.
readonly StartWait=300

start_jack() { halumo_start_jack e2e "$work/jackd.log" || fail "no JACK server"; }
start_x() { halumo_start_xvfb 1024x768x24 "$work/xvfb.log" || fail "no X server"; }

# Receives from Halumo:out into $work/dump.txt, with jack_midi_dump (its output made line by line)
# or the receiver MIDI_RECEIVE names, which writes line by line of itself (stdbuf would preload a
# library before a sanitizer's runtime, which that runtime refuses).
start_dump() {
    if [ -n "${MIDI_RECEIVE:-}" ]; then
        "$MIDI_RECEIVE" halumo-dump >"$work/dump.txt" 2>&1 &
    else
        stdbuf -oL jack_midi_dump halumo-dump >"$work/dump.txt" 2>&1 &
    fi
    halumo_started_add $!
    for _ in $(seq 50); do jack_lsp | grep -q '^halumo-dump:input' && return 0; sleep 0.1; done
    fail "the MIDI receiver did not register"
}

# Gives $window the keyboard focus. With no window manager this is a plain SetInputFocus, which
# the X server refuses (BadMatch) until the window is viewable: try again for up to 2 s.
focus_window() {
    for _ in $(seq 20); do
        timeout 1 xdotool windowfocus --sync "$window" 2>/dev/null && return 0
        sleep 0.1
    done
    fail "could not give the Halumo window the focus"
}

# Starts Halumo and waits only for its window: $window is its id, or empty when none came.
show_halumo() {
    QT_QPA_PLATFORM=xcb "$HALUMO" >"$work/halumo.log" 2>&1 &
    halumo_pid=$!
    halumo_started_add "$halumo_pid"
    window=
    for _ in $(seq "$StartWait"); do
        window=$(xdotool search --onlyvisible --name '^Halumo$' 2>/dev/null | head -n1 || true)
        [ -n "$window" ] && break
        sleep 0.05
    done
}

# Starts Halumo and waits for its window and its JACK port, then connects the dump.
start_halumo() {
    show_halumo
    [ -n "$window" ] || fail "no Halumo window: $(cat "$work/halumo.log")"
    for _ in $(seq "$StartWait"); do jack_lsp | grep -q '^Halumo:out' && break; sleep 0.1; done
    jack_lsp | grep -q '^Halumo:out' || fail "no Halumo:out port"
    jack_connect Halumo:out halumo-dump:input
    timeout 5 xdotool windowactivate --sync "$window" 2>/dev/null || focus_window
}

# Starts Halumo with the set-up SETUP (its file name, without ".halumo", names the window) whose
# output is the dump, and waits for its window and for that connection.
start_halumo_with_setup() { # start_halumo_with_setup SETUP
    local name
    name=$(basename "$1" .halumo)
    QT_QPA_PLATFORM=xcb "$HALUMO" "$1" >"$work/halumo.log" 2>&1 &
    halumo_pid=$!
    halumo_started_add "$halumo_pid"
    for _ in $(seq "$StartWait"); do
        window=$(xdotool search --onlyvisible --name "^Halumo — $name\$" 2>/dev/null | head -n1 || true)
        [ -n "$window" ] && jack_lsp -c | grep -A3 '^Halumo:out' | grep -q 'halumo-dump:input' && break
        sleep 0.1
    done
    [ -n "${window:-}" ] || fail "no window \"Halumo — $name\": $(cat "$work/halumo.log")"
    timeout 5 xdotool windowactivate --sync "$window" 2>/dev/null || focus_window
}

# Sets wx, wy to the screen position of the window's client area, and pad_x, pad_y to that of
# the pad image's top-left pixel (208,8 of the client area).
find_pad() {
    read -r wx wy < <(xdotool getwindowgeometry --shell "$window" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}')
    pad_x=$((wx + 208)) pad_y=$((wy + 8))
}

# Plays the recording $HALUMO_TOUCHPAD_REPLAY with the set-up SETUP for SECONDS (Enter switches
# the pad on, Escape off), closes Halumo, and checks what the dump got, the Escape marked in it,
# with the MPE conformance checker $Check: $result is the checker's summary.
play_replay_checked() { # play_replay_checked SETUP SECONDS
    local escaped
    start_halumo_with_setup "$1"
    xdotool key Return
    sleep "$2"
    xdotool key Escape
    sleep 0.3
    escaped=$(received | wc -l)
    stop_halumo
    sleep 0.3
    received | awk -v at="$escaped" '{ print } NR == at { print "-- Escape" }' >"$work/checked.txt"
    result=$("$Check" <"$work/checked.txt") || {
        cat "$work/checked.txt"
        echo "$result"
        fail "the received stream breaks the MPE rules"
    }
    echo "$result"
}

# Whether a stream (one message a line, on standard input) ends as closing leaves the synth:
# controller 1 back at 0 and the pitch wheel, where it moved, back at the centre.
left_at_rest() {
    python3 -c '
import sys
lines = [l.strip() for l in sys.stdin if l.strip()]
cc1 = [l for l in lines if l.startswith("b0 01 ")]
wheel = [l for l in lines if l.startswith("e0 ")]
sys.exit(0 if lines and cc1 and cc1[-1] == "b0 01 00" and (not wheel or wheel[-1] == "e0 00 40")
         and lines[-1] in ("b0 01 00", "e0 00 40") else 1)'
}

# Reads a stream of messages, one a line ("e3 00 40"), and succeeds when every channel's last
# pitch wheel is at the centre (a channel whose wheel never moved counts as at rest); else prints
# the last wheels.
wheels_at_rest() {
    python3 -c '
import sys
last = {}
for line in sys.stdin:
    b = line.split()
    if len(b) == 3 and b[0][0] == "e":
        last[b[0]] = b[1:]
bent = {ch: v for ch, v in last.items() if v != ["00", "40"]}
if bent:
    print("last wheels:", last)
    sys.exit(1)'
}

# Takes off the end of FILE, a stream of pitch wheel and controller 1 pairs, what closing added:
# controller 1 back at 0 and the wheel back at the centre, each where it had moved. Fails when
# the end is something else.
strip_rest() { # strip_rest FILE
    local n
    n=$(wc -l <"$1")
    if [ $((n % 2)) -eq 0 ] && [ "$(tail -n2 "$1" | tr '\n' ' ')" = "b0 01 00 e0 00 40 " ]; then
        sed -i '$d' "$1"
        sed -i '$d' "$1"
    elif [ $((n % 2)) -eq 1 ]; then
        case "$(tail -n1 "$1")" in
        "b0 01 00" | "e0 00 40") sed -i '$d' "$1" ;;
        *) return 1 ;;
        esac
    fi
}

# The bytes received so far, one message a line, as "b0 01 40".
received() {
    python3 - "$work/dump.txt" <<'PYEOF'
import os, re, sys
try:
    for line in open(sys.argv[1]):
        m = re.match(r"\s*\d+:((?: [0-9a-fA-F]{2}){1,3})(?: |$)", line)
        if m:
            print(m.group(1).strip().lower())
    sys.stdout.flush()
except BrokenPipeError:
    # The reader had what it wanted (grep -q stops at its first match): not a failure.
    os._exit(0)
PYEOF
}

stop_halumo() {
    kill -TERM "$halumo_pid"
    for _ in $(seq 50); do kill -0 "$halumo_pid" 2>/dev/null || return 0; sleep 0.1; done
    fail "Halumo did not end on SIGTERM"
}
