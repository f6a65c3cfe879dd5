#!/usr/bin/env bash
# Halumo on the ALSA sequencer of a real kernel, with no JACK server, as on most desktops: its own
# port, reached by the README's `aconnect Halumo:0 ...`, carries exactly what a replayed touchpad
# session plays and the clean-up at close; one client is named "Halumo"; a chosen ALSA device gets
# the same. Run inside the guest by tests/vm/vm.sh.
source "$(dirname "$0")/guest_common.sh"
recording=bcm5974-clickpad-protocol-a.evemu
REPLAY_EXPECT=${HALUMO_REPLAY_EXPECT:?path of replay_expect}

# Each event sends a pitch wheel and a controller 1; the spring repeats the last pair every
# 10 ms, so pairs are compared with repeats folded.
fold() { paste -d' ' - - | uniq; }

# Plays the recording with the pad on, closes Halumo, and checks what client CLIENT sent: the
# recording's pairs, then controller 1 set back to 0 at close.
play_and_check() { # play_and_check CLIENT
    key Return
    sleep 3.5 # the recording lasts 2.3 s
    key Escape
    sleep 0.3
    close_halumo
    sleep 0.3
    received "$1" >"$work/all.txt"
    [ -s "$work/all.txt" ] || fail "nothing arrived"
    [ "$(tail -n1 "$work/all.txt")" = "b0 01 00" ] || fail "no controller reset at close: $(tail -n3 "$work/all.txt")"
    sed -i '$d' "$work/all.txt"
    fold <"$work/all.txt" >"$work/got.txt"
    "$REPLAY_EXPECT" "$data/$recording" | fold >"$work/want.txt"
    diff -u "$work/want.txt" "$work/got.txt" || fail "the bytes do not follow the recording"
    note "$(wc -l <"$work/want.txt") pairs as expected, then the reset"
}

check_own_port_carries_session() {
    start_dump
    HALUMO_TOUCHPAD_REPLAY=$data/$recording start_halumo
    local clients
    wait_for 10 alsa_clients_named Halumo | grep -q . || fail "no sequencer client named Halumo"
    clients=$(alsa_clients_named Halumo | wc -l)
    [ "$clients" -eq 1 ] || fail "$clients sequencer clients are named Halumo: $(cat /proc/asound/seq/clients)"
    aconnect -i | grep -A1 "'Halumo'" | grep -q "0 'out *'" || fail "Halumo's port 0 is not 'out': $(aconnect -i)"
    connect_own_port
    play_and_check "$(alsa_clients_named Halumo)"
    ! alsa_clients_named Halumo | grep -q . || fail "Halumo's sequencer client stayed after the end"
}

check_chosen_device_carries_session() {
    start_dump
    printf '[Output]\nDevice=ALSA: aseqdump\nEnabled=true\n' >"$work/chosen.halumo"
    chmod 644 "$work/chosen.halumo"
    HALUMO_TOUCHPAD_REPLAY=$data/$recording start_halumo "$work/chosen.halumo"
    wait_for 10 eval "aconnect -l | grep -q 'Connected From: .*$(alsa_clients_named Halumo):'" ||
        fail "Halumo did not connect to aseqdump: $(aconnect -l)"
    local clients
    clients=$(alsa_clients_named Halumo | wc -l)
    [ "$clients" -eq 1 ] || fail "$clients sequencer clients are named Halumo"
    play_and_check "$(alsa_clients_named Halumo)"
}

# The chosen program quits and starts again under another client number (another client took
# its old one): Halumo connects to it again by its name, and it gets what Halumo plays.
check_chosen_device_restarted() {
    start_dump
    local dump_pid=${halumo_started[-1]} old new
    old=$(alsa_clients_named aseqdump)
    printf '[Output]\nDevice=ALSA: aseqdump\nEnabled=true\n' >"$work/chosen.halumo"
    chmod 644 "$work/chosen.halumo"
    HALUMO_TOUCHPAD_REPLAY=$data/$recording start_halumo "$work/chosen.halumo"
    wait_for 10 eval "aconnect -l | grep -q 'Connected From: .*$(alsa_clients_named Halumo):'" ||
        fail "Halumo did not connect to aseqdump"
    halumo_stop "$dump_pid"
    arecordmidi -p 14:0 "$work/filler.mid" &
    halumo_started_add $!
    wait_for 5 eval "alsa_clients_named arecordmidi | grep -qx $old" || fail "the filler did not take client $old"
    start_dump
    new=$(alsa_clients_named aseqdump)
    [ "$new" != "$old" ] || fail "aseqdump came back as client $old"
    wait_for 10 eval "aconnect -l | grep -A3 \"^client $new:\" | grep -q 'Connected From: .*$(alsa_clients_named Halumo):'" ||
        fail "Halumo did not connect to aseqdump again (client $old, now $new): $(aconnect -l)"
    note "connected again to aseqdump, client $old then $new"
    play_and_check "$(alsa_clients_named Halumo)"
}

# A receiver that stops reading (stopped with SIGSTOP) while Halumo plays into it: the
# sequencer's queue for it fills, Halumo drops what does not fit, its window keeps answering, and
# it ends at once.
check_receiver_stops_reading() {
    start_dump
    local dump_pid=${halumo_started[-1]}
    HALUMO_TOUCHPAD_REPLAY=$data/$recording start_halumo
    connect_own_port
    kill -STOP "$dump_pid"
    key Return
    sleep 3.5 # the recording and the spring: far more messages than the queue holds
    local pool
    pool=$(awk '/^Client/ { inside = /"aseqdump"/ } inside && /Pool size/ { size = $NF }
        inside && /Cells in use/ { print $NF "/" size; exit }' /proc/asound/seq/clients)
    [ "${pool%/*}" = "${pool#*/}" ] || fail "the receiver's queue did not fill: $pool cells"
    note "the receiver's queue is full ($pool cells)"
    # The window answers: Ctrl+S opens the save dialog, Escape closes it.
    focus_window
    xdotool key ctrl+s
    wait_for 10 eval '[ "$(halumo_windows)" -ge 2 ]' || fail "the window does not answer (no save dialog)"
    xdotool key Escape
    wait_for 10 eval '[ "$(halumo_windows)" -eq 1 ]' || fail "the save dialog stayed"
    local began=$SECONDS
    close_halumo
    note "Halumo ended in $((SECONDS - began)) s with its receiver stopped"
    kill -CONT "$dump_pid"
    [ "$((SECONDS - began))" -le 5 ] || fail "ending took $((SECONDS - began)) s"
}

# A note held on a live touchpad while "Enable MIDI output:" is unticked: Halumo's own port
# gets the note's off, then controller 1 set back, and nothing more until it is ticked again;
# then a new press sounds again.
check_output_off_and_on_with_note_held() {
    start_dump
    plug_touchpad synaptics-ps2-singletouch-out-of-range.evemu
    printf '[X]\nNote=true\nPitchWheel=false\n' >"$work/note.halumo"
    chmod 644 "$work/note.halumo"
    start_halumo "$work/note.halumo"
    connect_own_port
    focus_window
    xdotool key Return
    sleep 0.5
    local ev=(evemu-event "$touchpad_node")
    "${ev[@]}" --type EV_ABS --code ABS_X --value 3400
    "${ev[@]}" --type EV_ABS --code ABS_Y --value 2900
    "${ev[@]}" --type EV_ABS --code ABS_PRESSURE --value 60
    "${ev[@]}" --type EV_KEY --code BTN_TOOL_FINGER --value 1
    "${ev[@]}" --type EV_KEY --code BTN_TOUCH --value 1 --sync
    "${ev[@]}" --type EV_KEY --code BTN_LEFT --value 1 --sync
    wait_for 5 eval 'received | grep -q "^90 "' || fail "no note on: $(received | tail -n 5)"
    local on
    on=$(received | grep '^90 ' | tail -n1)
    note "held: $on"
    find_pad
    xdotool mousemove $((wx + 12)) $((wy + 16)) click 1 # "Enable MIDI output:" off
    sleep 1
    received >"$work/off.txt"
    local key=${on:3:2}
    [ "$(tail -n2 "$work/off.txt" | tr '\n' ' ')" = "80 $key 00 b0 01 00 " ] ||
        fail "not the note off then the reset at output off: $(tail -n4 "$work/off.txt" | tr '\n' ' ')"
    "${ev[@]}" --type EV_ABS --code ABS_X --value 4400 --sync
    sleep 0.5
    [ "$(received | wc -l)" -eq "$(wc -l <"$work/off.txt")" ] || fail "messages went out with the output off"
    xdotool click 1 # on again
    sleep 1
    "${ev[@]}" --type EV_KEY --code BTN_LEFT --value 0 --sync
    "${ev[@]}" --type EV_KEY --code BTN_LEFT --value 1 --sync
    wait_for 5 eval '[ "$(received | grep -c "^90 ")" -ge 2 ]' || fail "no note after the output came on again: $(received | tail -n 5)"
    note "off: $(tail -n2 "$work/off.txt" | tr '\n' ' ')then on: $(received | grep '^90 ' | tail -n1)"
}

run_checks check_output_off_and_on_with_note_held check_own_port_carries_session check_chosen_device_carries_session \
    check_chosen_device_restarted check_receiver_stops_reading
