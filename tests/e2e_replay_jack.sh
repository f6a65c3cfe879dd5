#!/usr/bin/env bash
# Halumo playing a touchpad recording (HALUMO_TOUCHPAD_REPLAY) into a real JACK receiver: Enter
# switches the pad on, and the positions that arrive are those the recording gives.
source "$(dirname "$0")/e2e_common.sh"
recording=${HALUMO_TOUCHPAD_DATA:?}/bcm5974-clickpad-protocol-a.evemu

start_jack
start_x
start_dump
export HALUMO_TOUCHPAD_REPLAY=$recording
start_halumo
xdotool key Return
sleep 3.5 # the recording lasts 2.3 s
xdotool key Escape
sleep 0.3
stop_halumo
sleep 0.3

# Each event sends a pitch wheel and a controller 1; the spring repeats the last pair every
# 10 ms, so compare the pairs with repeats folded.
fold() { paste -d' ' - - | uniq; }
received >"$work/all.txt"
# Shut-down sets controller 1 back to 0 and the wheel to the centre, at the end.
strip_rest "$work/all.txt" || fail "no controller or wheel reset at shut-down: $(tail -n3 "$work/all.txt")"
fold <"$work/all.txt" >"$work/got.txt"
"${REPLAY_EXPECT:?}" "$recording" | fold >"$work/want.txt"
if ! diff -u "$work/want.txt" "$work/got.txt"; then
    fail "the bytes do not follow the recording"
fi
wc -l <"$work/want.txt"
echo PASS
