#!/usr/bin/env bash
# Halumo playing a clickpad recording (libinput record) into a real JACK receiver, with notes on
# for X: a finger plays while a thumb rests in the bottom-right button area; the thumb's click
# is the second button, which switches the pad off: no note sounds, and the finger's later
# moves send nothing.
source "$(dirname "$0")/e2e_common.sh"
recording=${HALUMO_TOUCHPAD_DATA:?}/i2c-clickpad-thumb-right-click.yml

start_jack
start_x
start_dump
export HALUMO_TOUCHPAD_REPLAY=$recording
start_halumo
# X "Note (CLICK)": the X group sits at 208,311 of the client area, its first option at 8,40.
xdotool mousemove --window "$window" 226 359 click 1
sleep 0.3
xdotool key Return
sleep 2 # the recording lasts 0.8 s
xdotool key Escape
sleep 0.3
stop_halumo
sleep 0.3

received >"$work/all.txt"
cat "$work/all.txt"
! grep -q '^9' "$work/all.txt" || fail "a note was sent"
# As in the replay test: pairs of pitch wheel and controller 1, repeats folded, and the reset
# of controller 1 at shut-down.
fold() { paste -d' ' - - | uniq; }
strip_rest "$work/all.txt" || fail "no controller or wheel reset at shut-down: $(tail -n3 "$work/all.txt")"
fold <"$work/all.txt" >"$work/got.txt"
"${REPLAY_EXPECT:?}" "$recording" | fold >"$work/want.txt"
diff -u "$work/want.txt" "$work/got.txt" || fail "the pad did not follow the finger or stay off"
echo PASS
