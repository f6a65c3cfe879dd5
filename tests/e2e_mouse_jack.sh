#!/usr/bin/env bash
# Halumo under a real X server with a real JACK receiver: a click on the pad switches it on
# with the mouse, moves play the default mapping (X pitch wheel, Y controller 1, channel 1),
# Escape gives the cursor back (also with the button held, whose release over the pad leaves it
# off), and SIGTERM closes the window cleanly.
source "$(dirname "$0")/e2e_common.sh"

start_jack
start_x
start_dump
start_halumo

# Where the pad is on the screen (the window sits at 0,0 without a window manager).
find_pad

# The mouse is the source when the touchpad cannot be read (this machine has none).
xdotool mousemove $((pad_x + 200)) $((pad_y + 150)) click 1
# The pad takes the pointer while it handles the click, which may come late in a slow (sanitizer)
# build: a move made before then would be undone. The click's centred wheel shows it was handled.
for _ in $(seq 50); do received | grep -qx 'e0 00 40' && break; sleep 0.1; done
sleep 0.3
xdotool mousemove $((pad_x + 300)) $((pad_y + 75))
sleep 0.3
# Captured: the pointer cannot leave the pad.
xdotool mousemove 1000 700
sleep 0.3
eval "$(xdotool getmouselocation --shell)"
[ "$X" -le $((pad_x + 400)) ] && [ "$Y" -le $((pad_y + 300)) ] || fail "pointer left the pad: $X,$Y"
xdotool mousemove $((pad_x + 100)) $((pad_y + 150))
sleep 0.3
xdotool key Escape
sleep 0.3
xdotool mousemove 1000 700
sleep 0.2
eval "$(xdotool getmouselocation --shell)"
[ "$X" -eq 1000 ] || fail "pointer still confined after Escape: $X,$Y"
# Escape with the button held, released over the pad: the press began with the pad on, so its
# release does not switch the pad on again. The pointer stays free, and moves play nothing.
xdotool mousemove $((pad_x + 200)) $((pad_y + 150)) click 1
sleep 0.5
xdotool mousedown 1
sleep 0.2
xdotool key Escape
sleep 0.2
xdotool mouseup 1
sleep 0.3
mark=$(received | wc -l)
xdotool mousemove $((pad_x + 50)) $((pad_y + 50))
sleep 0.2
xdotool mousemove 1000 700
sleep 0.3
eval "$(xdotool getmouselocation --shell)"
[ "$X" -eq 1000 ] || fail "the release over the pad took the pointer again: $X,$Y"
[ -z "$(received | tail -n +$((mark + 1)))" ] ||
    fail "the pad came back on at the release: $(received | tail -n +$((mark + 1)) | tr '\n' ' ')"
stop_halumo
sleep 0.3

messages=$(received)
echo "$messages"
# The centre (click and its release) and then x 300/400 = 0.75, y 1 - 75/300 = 0.75.
grep -qx 'e0 00 40' <<<"$messages" || fail "no centred pitch wheel"
grep -qx 'b0 01 40' <<<"$messages" || fail "no centred controller 1"
grep -qx 'e0 7f 5f' <<<"$messages" || fail "no pitch wheel for x 0.75"
grep -qx 'b0 01 5f' <<<"$messages" || fail "no controller 1 for y 0.75"
grep -qx 'e0 7f 7f' <<<"$messages" || fail "no pitch wheel for the right edge"
# Shut-down set controller 1 back to its default and the pitch wheel back to the centre.
left_at_rest <<<"$messages" || fail "controller 1 or the pitch wheel not reset at shut-down"
echo PASS
