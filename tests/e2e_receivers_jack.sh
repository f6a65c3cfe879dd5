#!/usr/bin/env bash
# Several fingers on and the output on Halumo's own JACK port, with the receivers wired by hand
# after the start (as with qpwgraph or jack_connect): each receiver that connects is told the zone
# and the bend ranges at once, before any note, and a second one that connects later is told too.
# What the first one got passes the MPE conformance checker, and after Halumo closes every pitch
# wheel it moved is back at the centre there.
source "$(dirname "$0")/e2e_common.sh"

readonly Check=${MPE_CHECK:?path of mpe_check}

start_jack
start_x
start_dump

cat >"$work/own.halumo" <<SETUP
[Output]
Device=JACK: Halumo:out
Enabled=true

[MPE]
Enabled=true
Members=4
SETUP

QT_QPA_PLATFORM=xcb "$HALUMO" "$work/own.halumo" >"$work/halumo.log" 2>&1 &
halumo_pid=$!
halumo_started_add "$halumo_pid"
window=
for _ in $(seq "$StartWait"); do
    window=$(xdotool search --onlyvisible --name '^Halumo — own$' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && jack_lsp | grep -q '^Halumo:out' && break
    sleep 0.1
done
[ -n "$window" ] || fail "no window \"Halumo — own\": $(cat "$work/halumo.log")"
timeout 5 xdotool windowactivate --sync "$window" 2>/dev/null || focus_window
find_pad
sleep 0.5
[ -z "$(received)" ] || fail "the receiver got messages before it was connected"

# The zone: registered parameter 6 = 4 members on the manager; 48 semitones on each member.
told() { # told FILE
    grep -q '^b0 06 04$' "$1" && grep -q '^b4 06 30$' "$1"
}
jack_connect Halumo:out halumo-dump:input
for _ in $(seq 50); do received >"$work/first.txt"; told "$work/first.txt" && break; sleep 0.1; done
told "$work/first.txt" || fail "a receiver connected after the start was not told the zone: $(tr '\n' ' ' <"$work/first.txt")"

# A note with a slide, then a second receiver wired while nothing sounds.
xdotool mousemove $((pad_x + 100)) $((pad_y + 150)) click 1
sleep 0.3
xdotool mousemove $((pad_x + 100)) $((pad_y + 150)) mousedown 1
sleep 0.2
xdotool mousemove $((pad_x + 180)) $((pad_y + 120))
sleep 0.2
xdotool mouseup 1
sleep 0.3
stdbuf -oL jack_midi_dump halumo-dump2 >"$work/dump2.txt" 2>&1 &
halumo_started_add $!
for _ in $(seq 50); do jack_lsp | grep -q '^halumo-dump2:input' && break; sleep 0.1; done
jack_connect Halumo:out halumo-dump2:input
second() {
    python3 -c '
import re, sys
for line in open(sys.argv[1]):
    m = re.match(r"\s*\d+:((?: [0-9a-fA-F]{2}){1,3})(?: |$)", line)
    if m:
        print(m.group(1).strip().lower())' "$work/dump2.txt"
}
for _ in $(seq 50); do second >"$work/second.txt"; told "$work/second.txt" && break; sleep 0.1; done
told "$work/second.txt" || fail "a second receiver was not told the zone: $(tr '\n' ' ' <"$work/second.txt")"

stop_halumo
sleep 0.5
received >"$work/messages.txt"
# The zone comes before the first note.
first_note=$(grep -n '^9' "$work/messages.txt" | head -n1 | cut -d: -f1)
zone=$(grep -n '^b4 06 30$' "$work/messages.txt" | head -n1 | cut -d: -f1)
[ -n "$first_note" ] && [ -n "$zone" ] && [ "$zone" -lt "$first_note" ] ||
    fail "the zone did not come before the first note: $(tr '\n' ' ' <"$work/messages.txt")"
"$Check" --members 4 <"$work/messages.txt" || {
    cat "$work/messages.txt"
    fail "the received stream breaks the MPE rules"
}
# Every channel's last pitch wheel is the centre.
grep -q '^e' "$work/messages.txt" || fail "no pitch wheel moved"
wheels_at_rest <"$work/messages.txt" || fail "a pitch wheel was left off centre after closing"
echo PASS
