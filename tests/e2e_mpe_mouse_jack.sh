#!/usr/bin/env bash
# The real program with several fingers on (a set-up given on its command line), under a real X
# server with a real JACK receiver: the mouse plays one voice from each press to its release;
# Escape while a note is held, a release and SIGTERM while a note is held each end it. What the
# receiver got passes the MPE conformance checker (mpe_check), with every ending marked.
source "$(dirname "$0")/e2e_common.sh"

readonly Check=${MPE_CHECK:?path of mpe_check}

start_jack
start_x
start_dump

cat >"$work/fingers.halumo" <<SETUP
[Output]
Device=JACK: halumo-dump:input
Enabled=true

[MPE]
Enabled=true
Members=4
SETUP

start_halumo_with_setup "$work/fingers.halumo"
find_pad

# Marks an ending at what the receiver has got so far.
endings=()
mark() {
    sleep 0.3
    endings+=("$(received | wc -l):$1")
}

# A click switches the pad on (its own press and release play a short note).
xdotool mousemove $((pad_x + 200)) $((pad_y + 150)) click 1
sleep 0.3
mark "the click's release"
# Press, drag, release.
xdotool mousemove $((pad_x + 100)) $((pad_y + 150)) mousedown 1
sleep 0.2
for x in 120 140 160 180 200; do xdotool mousemove $((pad_x + x)) $((pad_y + 120)); sleep 0.05; done
xdotool mouseup 1
mark "a release"
# Escape while held.
xdotool mousemove $((pad_x + 300)) $((pad_y + 100)) mousedown 1
sleep 0.2
xdotool key Escape
mark "Escape"
xdotool mouseup 1
# On again, held, and SIGTERM.
xdotool mousemove $((pad_x + 250)) $((pad_y + 150)) click 1
sleep 0.3
xdotool mousedown 1
sleep 0.2
stop_halumo
mark "SIGTERM"

received >"$work/messages.txt"
# The stream with the endings in their places.
awk -v marks="${endings[*]}" 'BEGIN {
        n = split(marks, m, " ")
        for (i = 1; i <= n; i++) { split(m[i], p, ":"); at[p[1]] = at[p[1]] "-- " p[2] "\n" }
    }
    { print }
    at[NR] != "" { printf "%s", at[NR] }' "$work/messages.txt" >"$work/checked.txt"
"$Check" --members 4 <"$work/checked.txt" || {
    cat "$work/checked.txt"
    fail "the received stream breaks the MPE rules"
}
notes=$(grep -c '^9' "$work/messages.txt" || true)
[ "$notes" -ge 4 ] || fail "expected at least 4 notes, got $notes"
echo PASS
