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

run_checks check_own_port_carries_session check_chosen_device_carries_session
