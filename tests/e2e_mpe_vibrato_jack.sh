#!/usr/bin/env bash
# The real program playing a recording of one finger that lands 0.3 semitone above C4, rests,
# swings ±0.62 semitone twice a second and rests again (synthetic-vibrato.yml), with several
# fingers on and the pitch correction at 60 ms, into a real JACK receiver: once with the plain
# correction, once with "vibrato passes". With the vibrato passing, the swing sounds around C4
# (its mean within 0.1 semitone, its ends within 0.2 of ±0.62: the touchpad's fuzz moves X in
# steps); the plain correction's figures are printed beside them.
source "$(dirname "$0")/e2e_common.sh"

readonly Check=${MPE_CHECK:?path of mpe_check}
recording=${HALUMO_TOUCHPAD_DATA:?}/synthetic-vibrato.yml

start_jack
start_x

# The mean, lowest and highest pitch sounded (semitones, from the note on and the bends on its
# channel) while the finger swings: from a third of the bends after the note on to the last 20
# (the rest after the swing). The bends go out only on change, one a frame at most.
pitches() {
    python3 - "$1" <<'PYEOF'
import sys
note, channel, pitches = None, None, []
for line in open(sys.argv[1]):
    b = [int(v, 16) for v in line.split()]
    if len(b) == 3 and b[0] & 0xF0 == 0x90 and b[2] > 0 and note is None:
        note, channel = b[1], b[0] & 0x0F
    elif len(b) == 3 and b[0] & 0xF0 == 0xE0 and note is not None and b[0] & 0x0F == channel:
        pitches.append(note + ((b[1] | b[2] << 7) - 8192) * 48 / 8192)
swing = pitches[len(pitches) // 3:-20]
if len(swing) < 50:
    print("none")
else:
    print(f"{sum(swing) / len(swing):.3f} {min(swing):.3f} {max(swing):.3f}")
PYEOF
}

start_dump
for vibrato in false true; do
    before=$(received | wc -l)
    cat >"$work/vibrato.halumo" <<SETUP
[Output]
Device=JACK: halumo-dump:input
Enabled=true

[MPE]
Enabled=true
Glide=60
Vibrato=$vibrato
SETUP
    export HALUMO_TOUCHPAD_REPLAY=$recording
    start_halumo_with_setup "$work/vibrato.halumo"
    xdotool key Return
    sleep 4.5
    xdotool key Escape
    sleep 0.3
    stop_halumo
    sleep 0.3
    received | tail -n +$((before + 1)) >"$work/checked-$vibrato.txt"
    "$Check" <"$work/checked-$vibrato.txt" || fail "the received stream breaks the MPE rules"
    read -r mean low high < <(pitches "$work/checked-$vibrato.txt")
    echo "vibrato passes $vibrato: mean pitch $mean, swing $low .. $high"
    [ -z "${KEEP_DUMPS:-}" ] || cp "$work/checked-$vibrato.txt" "$KEEP_DUMPS/"
done
python3 -c "import sys; mean, low, high = map(float, sys.argv[1:]); \
sys.exit(0 if abs(mean - 60) < 0.1 and 59.2 <= low <= 59.5 and 60.5 <= high <= 60.8 else 1)" \
    "$mean" "$low" "$high" ||
    fail "with the vibrato passing: mean pitch $mean, swing $low .. $high, not ±0.62 around C4"
echo PASS
