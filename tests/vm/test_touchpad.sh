#!/usr/bin/env bash
# Halumo with a live touchpad on a real kernel: a device node made by evemu-device from a
# recording, played with evemu-play, unplugged by ending evemu-device. The grab (another reader
# gets nothing while the pad is on, everything after), unplug and replug with the pad on and off,
# a node that cannot be read (the mouse plays) and one that becomes readable while Halumo runs.
# Halumo's messages are received on its own ALSA port. Run inside the guest by tests/vm/vm.sh.
source "$(dirname "$0")/guest_common.sh"
recording=bcm5974-clickpad-protocol-a.evemu

# Halumo running on a touchpad plugged in before it, its own port connected to the dump.
start_on_touchpad() { # start_on_touchpad [MODE]
    start_dump
    plug_touchpad "$recording" "${1:-660}"
    start_halumo
    connect_own_port
}

# The number of distinct pitch wheel values Halumo has sent so far.
distinct_pitches() { received | grep '^e0' | sort -u | wc -l; }

# Plays the recording on the touchpad with the pad on (up to its two-finger click, which would
# switch the pad off), and checks that Halumo followed it: the pitch wheel took new values (a bare
# spring repeats the one it has).
expect_touchpad_plays() {
    local before after
    before=$(distinct_pitches)
    play_touchpad --one-finger "$recording"
    sleep 0.3
    after=$(distinct_pitches)
    [ $((after - before)) -ge 10 ] || fail "Halumo did not follow the touchpad: $before then $after pitch values"
    note "the pitch wheel took $((after - before)) new values"
}

# Enter switches the pad on without an error box.
pad_on() {
    focus_window
    xdotool key Return
    sleep 0.5
    [ "$(halumo_windows)" -eq 1 ] || fail "an error box came up at Enter"
}

pad_off() {
    focus_window
    xdotool key Escape
    sleep 0.3
}

# Waits for the error box, and closes it with Enter.
dismiss_error_box() {
    wait_for 10 eval '[ "$(halumo_windows)" -ge 2 ]' || fail "no error box"
    local box
    box=$(xdotool search --onlyvisible --pid "$halumo_pid" | grep -vx "$window" | head -n1)
    wait_for 5 xdotool windowfocus --sync "$box" || fail "could not focus the error box"
    xdotool key Return
    wait_for 5 eval '[ "$(halumo_windows)" -eq 1 ]' || fail "the error box stayed"
}

check_grab() {
    start_on_touchpad
    stdbuf -oL evemu-record "$touchpad_node" >"$work/other.txt" 2>&1 &
    halumo_started_add $!
    wait_for 5 grep -q '^N:' "$work/other.txt" || fail "evemu-record did not start"
    pad_on
    expect_touchpad_plays
    local seen
    seen=$(grep -c '^E:' "$work/other.txt" || true)
    [ "$seen" -eq 0 ] || fail "another reader got $seen events while the pad was on"
    pad_off
    play_touchpad --one-finger "$recording"
    sleep 0.3
    seen=$(grep -c '^E:' "$work/other.txt" || true)
    [ "$seen" -gt 500 ] || fail "another reader got only $seen events after the pad went off"
    note "another reader got nothing while the pad was on, $seen events after"
}

check_replug_with_pad_on() {
    start_on_touchpad
    pad_on
    unplug_touchpad
    dismiss_error_box
    plug_touchpad "$recording"
    sleep 1
    pad_on
    expect_touchpad_plays
}

check_replug_with_pad_off() {
    start_on_touchpad
    unplug_touchpad
    sleep 0.5
    plug_touchpad "$recording"
    sleep 1
    pad_on
    expect_touchpad_plays
}

check_unreadable_node_leaves_the_mouse() {
    start_on_touchpad 600
    [ "$(halumo_windows)" -eq 1 ] || fail "an error box came up at start"
    find_pad
    local before after
    before=$(distinct_pitches)
    # A click on the pad switches it on with the mouse; moves over it play.
    xdotool mousemove $((pad_x + 200)) $((pad_y + 150)) click 1
    sleep 0.3
    for x in 20 80 140 260 320 380; do
        xdotool mousemove $((pad_x + x)) $((pad_y + 100))
        sleep 0.1
    done
    sleep 0.3
    after=$(distinct_pitches)
    [ $((after - before)) -ge 5 ] || fail "the mouse did not play: $before then $after pitch values"
    note "the mouse played $((after - before)) pitch values"
    pad_off
}

check_node_made_readable_is_taken() {
    start_on_touchpad 600
    # As a udev rule applied or an ACL given at the seat would.
    chmod 660 "$touchpad_node"
    sleep 1
    pad_on
    expect_touchpad_plays
}

run_checks check_grab check_replug_with_pad_on check_replug_with_pad_off \
    check_unreadable_node_leaves_the_mouse check_node_made_readable_is_taken
