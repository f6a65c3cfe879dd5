#!/usr/bin/env bash
# Every way Halumo can end, one per run, while a note sounds and a controller is moved: the
# signals SIGHUP, SIGQUIT, SIGINT and SIGTERM, also while the Open dialog or an error box is shown
# (and while start-up shows one, before the window is up), the window destroyed by another X
# client, the display lost, and a JACK server that stops answering before the end or while
# playing. The process ends (within 3 s with a stopped server); where the server answers, the note
# is switched off and the controller set back, and nothing follows the final controller reset.
source "$(dirname "$0")/e2e_common.sh"
how=${1:?how to end: hup, quit, int, term, dialog, box, box-start, destroy, display, stall-close, stall-play or stall-start}
DESTROY_WINDOW=${X_DESTROY_WINDOW:-}

start_jack
jack_pid=$halumo_server_pid
start_x
xvfb_pid=$halumo_server_pid
start_dump
# Waits up to 10 s until COUNT visible windows are named like PATTERN; sets $found to the last.
wait_windows() {
    local pattern=$1 count=$2
    for _ in $(seq 100); do
        found=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null || true)
        [ "$(printf '%s' "$found" | grep -c .)" -ge "$count" ] && { found=$(tail -n1 <<<"$found"); return 0; }
        sleep 0.1
    done
    return 1
}

if [ "$how" = box-start ]; then
    # A set-up that cannot be opened: start-up shows a box before the window. SIGTERM ends the
    # run there, with status 0; the window never opens.
    printf '[X]\nChannel=17\n' >"$work/damaged.halumo"
    QT_QPA_PLATFORM=xcb "$HALUMO" "$work/damaged.halumo" >"$work/halumo.log" 2>&1 &
    halumo_pid=$!
    halumo_started_add "$halumo_pid"
    wait_windows '^Halumo$' 1 || fail "no box at start: $(cat "$work/halumo.log")"
    sleep 0.3
    kill -TERM "$halumo_pid"
    status=0
    for _ in $(seq 50); do kill -0 "$halumo_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$halumo_pid" 2>/dev/null && fail "Halumo did not end on SIGTERM while its start-up box was shown"
    wait "$halumo_pid" || status=$?
    [ "$status" -eq 0 ] || fail "exit status $status"
    grep -q 'damaged.halumo" cannot be opened: line 2' "$work/halumo.log" ||
        fail "the reason is not on standard error: $(cat "$work/halumo.log")"
    echo PASS
    exit 0
fi

# Starts Halumo and sets $took to the milliseconds until its window is shown.
time_window() {
    local start
    start=$(date +%s%N)
    show_halumo
    took=$((($(date +%s%N) - start) / 1000000))
}

if [ "$how" = stall-start ]; then
    # A server that does not answer at start: the window waits for it no more than about a
    # second (its first look at the MIDI systems), and MIDI output comes by itself once the server
    # goes on. The floor: the same start with the server answering, in this run (a sanitizer
    # build on a loaded machine takes seconds either way).
    time_window
    [ -n "$window" ] || fail "no window with the server answering: $(cat "$work/halumo.log")"
    floor=$took
    stop_halumo
    kill -STOP "$jack_pid"
    time_window
    kill -CONT "$jack_pid"
    [ -n "$window" ] || fail "no window with the server stopped: $(cat "$work/halumo.log")"
    echo "window up in $took ms with the server stopped, $floor ms with it answering"
    [ "$took" -le $((floor + 2000)) ] || fail "the window took $took ms, $floor ms with the server answering"
    for _ in $(seq 100); do jack_lsp | grep -q '^Halumo:out' && break; sleep 0.1; done
    jack_lsp | grep -q '^Halumo:out' || fail "no Halumo:out after the server went on"
    jack_connect Halumo:out halumo-dump:input
    timeout 5 xdotool windowactivate --sync "$window" 2>/dev/null || focus_window
else
    start_halumo
fi

find_pad
sleep 0.5 # the window takes its first clicks once it is shown and focused
# "Note (CLICK)" of the X axis: the group is at 208,311 of the client area, the box at 8,40 in it.
xdotool mousemove $((wx + 226)) $((wy + 359)) click 1
sleep 0.3
# A click on the pad switches it on with the mouse (and plays that click); then the button is
# held: a note sounds, and the pitch wheel and controller 1 move.
xdotool mousemove $((pad_x + 200)) $((pad_y + 150)) click 1
sleep 0.3
xdotool mousedown 1
sleep 0.2
xdotool mousemove $((pad_x + 300)) $((pad_y + 75))
sleep 0.5

ended_within() { # seconds
    local i
    for ((i = 0; i < $1 * 10; i++)); do
        kill -0 "$halumo_pid" 2>/dev/null || return 0
        sleep 0.1
    done
    return 1
}

check_clean_end() {
    python3 - <(received) <<'PYEOF' || fail "the end did not clean up: $(received | tail -n 8 | tr '\n' ',')"
import sys
lines = [l.strip() for l in open(sys.argv[1]) if l.strip()]
sounding = {}
for m in lines:
    b = [int(x, 16) for x in m.split()]
    kind, key = b[0] & 0xF0, (b[0] & 0x0F, b[1] if len(b) > 1 else 0)
    if kind == 0x90 and b[2] > 0:
        sounding[key] = sounding.get(key, 0) + 1
    elif kind == 0x80 or (kind == 0x90 and b[2] == 0):
        sounding[key] = max(0, sounding.get(key, 0) - 1)
notes = sum(1 for m in lines if int(m.split()[0], 16) & 0xF0 == 0x90)
assert notes > 0, "no note was played"
assert not any(sounding.values()), "a note still sounds: %r" % sounding
# The controller reset, then the pitch wheel back to the centre where it moved.
if lines[-1] == "e0 00 40" and len(lines) > 1:
    lines.pop()
assert lines[-1] == "b0 01 00", "the last message is %r, not the controller reset" % lines[-1]
PYEOF
}

case $how in
stall-start)
    xdotool mouseup 1
    xdotool key Escape
    stop_halumo
    sleep 0.3
    check_clean_end
    ;;
hup | quit | int | term)
    kill -"${how^^}" "$halumo_pid"
    ended_within 5 || fail "Halumo did not end on SIG${how^^}"
    sleep 0.3
    check_clean_end
    ;;
dialog | box)
    # Ctrl+O while the note sounds: the pad is given back and the Open dialog shown. For "box",
    # a FIFO is chosen there, and the box that refuses it is shown.
    xdotool key ctrl+o
    wait_windows '^Open set-up$' 1 || fail "no Open dialog"
    if [ "$how" = box ]; then
        mkfifo "$work/pipe.halumo"
        dialog=$found
        # On a busy machine the dialog may take the first keys before its name field has the
        # focus: the name is typed again (over what is there) until the box shows.
        shown=
        for _ in 1 2 3; do
            timeout 5 xdotool windowfocus --sync "$dialog" 2>/dev/null || true
            sleep 0.3
            xdotool key ctrl+a
            xdotool type --delay 5 "$work/pipe.halumo"
            xdotool key Return
            wait_windows '^Halumo$' 2 && { shown=1; break; }
        done
        [ -n "$shown" ] || fail "no box refusing the FIFO"
    fi
    sleep 0.3
    kill -TERM "$halumo_pid"
    ended_within 5 || fail "Halumo did not end on SIGTERM with the $how shown"
    sleep 0.3
    check_clean_end
    ;;
destroy)
    "${DESTROY_WINDOW:?path of x_destroy_window}" "$window"
    ended_within 5 || fail "Halumo went on without its window"
    sleep 0.3
    check_clean_end
    ;;
display)
    kill -KILL "$xvfb_pid"
    ended_within 5 || fail "Halumo went on without its display"
    sleep 0.3
    check_clean_end
    ;;
stall-close)
    kill -STOP "$jack_pid"
    start=$(date +%s%N)
    kill -TERM "$halumo_pid"
    ended_within 5 || { kill -CONT "$jack_pid"; fail "Halumo did not end with the server stopped"; }
    took=$((($(date +%s%N) - start) / 1000000))
    kill -CONT "$jack_pid"
    echo "ended in $took ms with the server stopped"
    [ "$took" -le 3000 ] || fail "ending took $took ms"
    ;;
stall-play)
    xdotool mouseup 1
    kill -STOP "$jack_pid"
    # Some thousand messages with the server stopped; then Escape must give the pointer back.
    for i in $(seq 150); do
        xdotool mousemove $((pad_x + 100 + i)) $((pad_y + 50 + i))
    done
    xdotool key Escape
    sleep 0.3
    xdotool mousemove 1000 700
    sleep 0.3
    eval "$(xdotool getmouselocation --shell)"
    [ "$X" -eq 1000 ] || { kill -CONT "$jack_pid"; fail "pointer still held with the server stopped: $X,$Y"; }
    kill -CONT "$jack_pid"
    sleep 1
    # Output goes on by itself: the pad on again, a position whose messages are new.
    xdotool mousemove $((pad_x + 100)) $((pad_y + 150)) click 1
    sleep 0.3
    xdotool mousemove $((pad_x + 20)) $((pad_y + 280))
    sleep 0.5
    xdotool key Escape
    stop_halumo
    sleep 0.3
    # x 20/400 = 0.05: pitch 819 = 0x333 -> 33 06; y 1 - 280/300 = 0.067: controller 8.
    received | grep -qx 'e0 33 06' || fail "no output after the server went on"
    received | grep -qx 'b0 01 08' || fail "no controller after the server went on"
    ;;
*)
    fail "unknown way to end: $how"
    ;;
esac
echo PASS
