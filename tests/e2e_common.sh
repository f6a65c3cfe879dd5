# Shared by the end-to-end scripts: a private JACK server on its dummy driver, a private X
# server, a MIDI dump client, and clean-up of all of them on exit.
set -euo pipefail

HALUMO=${HALUMO_BINARY:?path of the halumo binary}
work=$(mktemp -d)
pids=()
# Stops the processes last started first, so clients leave before the servers go. SIGINT:
# jack_midi_dump closes its client only on that, and a synchronous jackd waits for a client
# that vanished.
cleanup() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill -INT "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

start_jack() {
    # A fixed name: JACK's machine-wide table holds eight names, and reuses an entry only for
    # the same name once its server is gone.
    export JACK_DEFAULT_SERVER="halumo-e2e" JACK_NO_START_SERVER=1
    jackd -n "$JACK_DEFAULT_SERVER" -S -t 2000 -d dummy -r 48000 -p 128 >"$work/jackd.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        jack_lsp >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    fail "JACK server did not start: $(cat "$work/jackd.log")"
}

start_x() {
    local display
    for display in $(seq 90 140); do
        [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ] && continue
        Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
        pids+=($!)
        export DISPLAY=":$display"
        for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
    done
    fail "no X server could be started"
}

# Receives from Halumo:out into $work/dump.txt.
start_dump() {
    stdbuf -oL jack_midi_dump halumo-dump >"$work/dump.txt" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do jack_lsp | grep -q '^halumo-dump:input' && return 0; sleep 0.1; done
    fail "jack_midi_dump did not register"
}

# Starts Halumo and waits for its window and its JACK port, then connects the dump.
start_halumo() {
    QT_QPA_PLATFORM=xcb "$HALUMO" >"$work/halumo.log" 2>&1 &
    halumo_pid=$!
    pids+=($halumo_pid)
    for _ in $(seq 100); do
        window=$(xdotool search --name '^Halumo$' 2>/dev/null | head -n1 || true)
        [ -n "$window" ] && jack_lsp | grep -q '^Halumo:out' && break
        sleep 0.1
    done
    [ -n "${window:-}" ] || fail "no Halumo window: $(cat "$work/halumo.log")"
    jack_lsp | grep -q '^Halumo:out' || fail "no Halumo:out port"
    jack_connect Halumo:out halumo-dump:input
    timeout 5 xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
}

# The bytes received so far, one message a line, as "b0 01 40".
received() {
    python3 - "$work/dump.txt" <<'PYEOF'
import re, sys
for line in open(sys.argv[1]):
    m = re.match(r"\s*\d+:((?: [0-9a-fA-F]{2}){1,3})(?: |$)", line)
    if m:
        print(m.group(1).strip().lower())
PYEOF
}

stop_halumo() {
    kill -TERM "$halumo_pid"
    for _ in $(seq 50); do kill -0 "$halumo_pid" 2>/dev/null || return 0; sleep 0.1; done
    fail "Halumo did not end on SIGTERM"
}
