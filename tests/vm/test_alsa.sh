#!/usr/bin/env bash
# Halumo on the ALSA sequencer of a real kernel, with no JACK server, as on most desktops: its own
# port, reached by the README's `aconnect Halumo:0 ...`, carries exactly what a replayed touchpad
# session plays and the clean-up at close; one client is named "Halumo"; a chosen ALSA device gets
# the same, and when it quits and comes back with a note held, the end of that note; with several
# fingers on, a receiver subscribed after the start is told the zone. Run inside the guest by
# tests/vm/vm.sh.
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
    # Closing sets controller 1 back, then the pitch wheel back to the centre where it moved.
    if [ "$(tail -n2 "$work/all.txt" | tr '\n' ' ')" = "b0 01 00 e0 00 40 " ]; then
        sed -i '$d' "$work/all.txt"
    fi
    [ "$(tail -n1 "$work/all.txt")" = "b0 01 00" ] || fail "no controller reset at close: $(tail -n3 "$work/all.txt")"
    sed -i '$d' "$work/all.txt"
    # The spring sends its pair every 10 ms from the start: a device connected again while it
    # runs may first hear the second half of one.
    sed -i '1{/^b0 /d}' "$work/all.txt"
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

# Several fingers on and the output on the own port: a receiver subscribed with aconnect after
# the start is told the zone and the bend ranges at once, before any note; so is one that
# restarts and is subscribed again.
told_zone() { # told_zone CLIENT
    received "$1" >"$work/told.txt"
    grep -qx 'b0 06 04' "$work/told.txt" && grep -qx 'b4 06 30' "$work/told.txt"
}

check_own_port_tells_subscribers_the_zone() {
    printf '[Output]\nDevice=ALSA: Halumo out\nEnabled=true\n\n[MPE]\nEnabled=true\nMembers=4\n' \
        >"$work/mpe.halumo"
    chmod 644 "$work/mpe.halumo"
    start_halumo "$work/mpe.halumo"
    wait_for 10 eval 'alsa_clients_named Halumo | grep -q .' || fail "no sequencer client named Halumo"
    local halumo dump_pid
    halumo=$(alsa_clients_named Halumo)
    sleep 1
    start_dump
    dump_pid=${halumo_started[-1]}
    connect_own_port
    wait_for 5 told_zone "$halumo" ||
        fail "a receiver subscribed after the start was not told the zone: $(tr '\n' ' ' <"$work/told.txt")"
    ! grep -q '^9' "$work/told.txt" || fail "a note came with the zone: $(tr '\n' ' ' <"$work/told.txt")"
    note "subscribed after the start: told the zone, $(wc -l <"$work/told.txt") messages, no note"
    halumo_stop "$dump_pid"
    sleep 1
    start_dump
    connect_own_port
    wait_for 5 told_zone "$halumo" ||
        fail "a receiver restarted and subscribed again was not told the zone: $(tr '\n' ' ' <"$work/told.txt")"
    note "restarted and subscribed again: told the zone"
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

# Switches the pad on and holds a note on the live touchpad: a finger down, its button pressed.
# Sets ev (the command that sends the touchpad an event) and on, the note on the receiver got.
hold_note_on_touchpad() {
    focus_window
    xdotool key Return
    sleep 0.5
    ev=(evemu-event "$touchpad_node")
    "${ev[@]}" --type EV_ABS --code ABS_X --value 3400
    "${ev[@]}" --type EV_ABS --code ABS_Y --value 2900
    "${ev[@]}" --type EV_ABS --code ABS_PRESSURE --value 60
    "${ev[@]}" --type EV_KEY --code BTN_TOOL_FINGER --value 1
    "${ev[@]}" --type EV_KEY --code BTN_TOUCH --value 1 --sync
    "${ev[@]}" --type EV_KEY --code BTN_LEFT --value 1 --sync
    wait_for 5 eval 'received | grep -q "^90 "' || fail "no note on: $(received | tail -n 5)"
    on=$(received | grep '^90 ' | tail -n1)
    note "held: $on"
}

# Whether the messages in FILEs (as received prints them) leave no note sounding and end none
# that does not sound: every note on is matched by a note off on its own channel and note.
notes_balanced() { # notes_balanced FILE...
    cat "$@" | python3 -c '
import sys
sounding = {}
for line in sys.stdin:
    status, note, velocity = (int(b, 16) for b in line.split())
    kind, key = status & 0xF0, (status & 0x0F, note)
    if kind == 0x90 and velocity > 0:
        sounding[key] = sounding.get(key, 0) + 1
    elif kind in (0x80, 0x90):
        if sounding.get(key, 0) == 0:
            sys.exit("a note off for a note that does not sound: " + line.strip())
        sounding[key] -= 1
left = ["channel %d note %d" % (c + 1, n) for (c, n), count in sounding.items() if count]
if left:
    sys.exit("still sounding: " + ", ".join(left))
'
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
    local ev on
    hold_note_on_touchpad
    find_pad
    xdotool mousemove $((wx + 12)) $((wy + 16)) click 1 # "Enable MIDI output:" off
    sleep 1
    received >"$work/off.txt"
    local key=${on:3:2}
    # The pitch wheel, where it moved, goes back to the centre after the controllers.
    if [ "$(tail -n1 "$work/off.txt")" = "e0 00 40" ]; then
        sed -i '$d' "$work/off.txt"
    fi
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

# The chosen device quits (killed) while a note sounds and a client of the same name starts
# again, as a synth restarted or a MIDI interface plugged in again with its synth still sounding:
# once Halumo has connected to it, the first it hears from Halumo is the note's off, on the
# note's channel, and nothing ends that note again, at the release or at the end. WHEN is when
# the button is released: "after" it is back, or "meanwhile", at once after the device went,
# before Halumo's next look at the sequencer.
chosen_device_back_with_note_held() { # chosen_device_back_with_note_held after|meanwhile
    start_dump
    local dump_pid=${halumo_started[-1]} halumo ev on
    plug_touchpad synaptics-ps2-singletouch-out-of-range.evemu
    printf '[Output]\nDevice=ALSA: aseqdump\nEnabled=true\n[X]\nNote=true\nPitchWheel=false\n' \
        >"$work/chosen.halumo"
    chmod 644 "$work/chosen.halumo"
    start_halumo "$work/chosen.halumo"
    halumo=$(alsa_clients_named Halumo)
    wait_for 10 eval "aconnect -l | grep -q 'Connected From: .*$halumo:'" ||
        fail "Halumo did not connect to aseqdump: $(aconnect -l)"
    hold_note_on_touchpad
    { kill -KILL "$dump_pid" && wait "$dump_pid"; } 2>/dev/null || true
    halumo_stop "$dump_pid"
    received "$halumo" >"$work/before.txt"
    if [ "$1" = meanwhile ]; then
        "${ev[@]}" --type EV_KEY --code BTN_LEFT --value 0 --sync
    fi
    sleep 1.5 # Halumo looks at the sequencer every second
    : >"$work/dump.txt"
    start_dump
    wait_for 10 eval "aconnect -l | grep -A3 \"^client $(alsa_clients_named aseqdump):\" | grep -q 'Connected From: .*$halumo:'" ||
        fail "Halumo did not connect to aseqdump again: $(aconnect -l)"
    wait_for 5 eval 'received "$halumo" | grep -q .' || fail "nothing reached aseqdump started again"
    local first
    first=$(received "$halumo" | head -n1)
    [ "$first" = "8${on:1:1} ${on:3:2} 00" ] || fail "the first message is not the held note's off: $first"
    note "back: $first"
    if [ "$1" = after ]; then
        "${ev[@]}" --type EV_KEY --code BTN_LEFT --value 0 --sync
    fi
    sleep 0.5
    close_halumo
    sleep 0.3
    received "$halumo" >"$work/after.txt"
    local problem
    problem=$(notes_balanced "$work/before.txt" "$work/after.txt" 2>&1) ||
        fail "$problem; before: $(tr '\n' ' ' <"$work/before.txt") after: $(tr '\n' ' ' <"$work/after.txt")"
    note "notes before it went: $(grep -c '^[89]' "$work/before.txt"), after it came back: $(grep -c '^[89]' "$work/after.txt")"
}

check_chosen_device_back_ends_held_note() { chosen_device_back_with_note_held after; }
check_chosen_device_back_ends_note_released_meanwhile() { chosen_device_back_with_note_held meanwhile; }

run_checks check_output_off_and_on_with_note_held check_own_port_carries_session check_chosen_device_carries_session \
    check_own_port_tells_subscribers_the_zone \
    check_chosen_device_restarted check_receiver_stops_reading check_chosen_device_back_ends_held_note \
    check_chosen_device_back_ends_note_released_meanwhile
