#!/usr/bin/env bash
# A burst of 1,000 pointer moves over the captured pad, sent without waiting for Halumo: every
# move is a pad event (one pitch wheel each with the starting mapping), in the order of the
# moves. Qt merges queued motion events unless the window asks it not to, and a busy moment
# would then swallow most of the burst.
source "$(dirname "$0")/e2e_common.sh"

start_jack
start_x
start_dump
start_halumo

find_pad
xdotool mousemove $((pad_x + 200)) $((pad_y + 150)) click 1
# The click's messages, once they are all in (a sanitizer build may take a while).
clicked=-1
for _ in $(seq 50); do
    sleep 0.3
    now=$(received | wc -l)
    [ "$now" -gt 0 ] && [ "$now" -eq "$clicked" ] && break
    clicked=$now
done

# Columns that differ from one move to the next and from the click's, on the click's row.
moves=1000
columns=$(python3 -c "print(' '.join(str(1 + (i * 37 + 11) % 399) for i in range($moves)))")
points=()
for c in $columns; do points+=($((pad_x + c)) $((pad_y + 150))); done
"${XTEST_BURST:?path of tests/support/xtest_burst}" "${points[@]}"
# Until nothing more comes.
last=-1
for _ in $(seq 100); do
    now=$(received | wc -l)
    [ "$now" -eq "$last" ] && break
    last=$now
    sleep 0.3
done
received | tail -n +$((clicked + 1)) | grep '^e0 ' >"$work/pitches.txt" || true
xdotool key Escape
stop_halumo

python3 - "$work/pitches.txt" $columns <<'PYEOF' || fail "the burst was not played move for move"
import sys
got = [int(b1, 16) | int(b2, 16) << 7 for _, b1, b2 in (line.split() for line in open(sys.argv[1]))]
want = [round(int(c) / 400 * 16383) for c in sys.argv[2:]]
print(f"{len(got)} pitch wheels for {len(want)} moves")
# Each move's pitch at most once, in the order of the moves, and at least 99 % of them.
it = iter(want)
in_order = all(any(p == w for w in it) for p in got)
sys.exit(0 if in_order and len(got) >= 0.99 * len(want) else 1)
PYEOF
echo PASS
