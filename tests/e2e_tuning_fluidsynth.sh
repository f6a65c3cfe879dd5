#!/usr/bin/env bash
# Plays a set-up for real and measures how in tune it sounds. Halumo opens a set-up from its
# command line (X plays notes 60..84 with the pitch following the pad and a bend range of 12
# semitones, which Halumo tells the synth in place of its default 2, sent straight to
# FluidSynth's MIDI input) under a private X server; FluidSynth plays a General MIDI organ on a
# private JACK server (dummy driver, no sound card), jack_rec records it, and the pitch of each
# note is measured by FFT. At every pad column the note must sound within 10 cents of
# LowestNote + X x Span. Beside the figures: the estimator on pure tones (its own floor) and the
# notes on whole columns, where the wheel is centred (the sound font's own tuning).
source "$(dirname "$0")/e2e_common.sh"
# shellcheck source=fluidsynth_common.sh
source "$(dirname "$0")/fluidsynth_common.sh"

readonly LowestNote=60 Span=24 BendRange=12 Tolerance=10
# Pad columns (0..400): whole notes, and between them.
readonly Columns=(50 100 105 150 158 250 342 350 395 400)
readonly Hold=1.2 Gap=0.8 # seconds a note sounds; silence between notes

start_jack

start_synth 0.4
# Drawbar Organ: steady, no vibrato.
echo "prog 0 16" >&3

start_x

cat >"$work/in-tune.halumo" <<SETUP
; X plays notes; the wheel bends each to the exact position.
[Output]
Device=JACK: halumo-synth:midi_00
Enabled=true

[X]
Channel=1
Note=true
PitchWheel=true
LowestNote=$LowestNote
Span=$Span
PitchFollowsPad=true
BendRange=$BendRange

[Y]
ControlChange=false
SETUP

QT_QPA_PLATFORM=xcb "$HALUMO" "$work/in-tune.halumo" >"$work/halumo.log" 2>&1 &
halumo_pid=$!
halumo_started_add "$halumo_pid"
for _ in $(seq "$StartWait"); do
    window=$(xdotool search --name '^Halumo — in-tune$' 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && jack_lsp -c | grep -A3 '^Halumo' | grep -q 'halumo-synth:midi_00' && break
    sleep 0.1
done
[ -n "${window:-}" ] || fail "no window \"Halumo — in-tune\": $(cat "$work/halumo.log")"
jack_lsp -c | grep -A3 '^Halumo' | grep -q 'halumo-synth:midi_00' ||
    fail "Halumo did not connect to FluidSynth: $(jack_lsp -c)"
timeout 5 xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus "$window"

find_pad

seconds=$(awk -v n=${#Columns[@]} -v h=$Hold -v g=$Gap 'BEGIN{print int(n * (h + g) + 4)}')
jack_rec -f "$work/played.wav" -d "$seconds" halumo-synth:left halumo-synth:right \
    >"$work/rec.log" 2>&1 &
recorder=$!
halumo_started_add "$recorder"
sleep 0.5

# Enter switches the pad on with the mouse (this machine has no touchpad).
xdotool mousemove $((pad_x + 200)) $((pad_y + 150))
xdotool key Return
sleep 0.3
for column in "${Columns[@]}"; do
    xdotool mousemove $((pad_x + column)) $((pad_y + 150))
    sleep 0.05
    xdotool mousedown 1
    sleep "$Hold"
    xdotool mouseup 1
    sleep "$Gap"
done
xdotool key Escape
wait "$recorder" || fail "jack_rec: $(cat "$work/rec.log")"
stop_halumo

expected=()
for column in "${Columns[@]}"; do
    expected+=("$(awk -v c="$column" -v l=$LowestNote -v s=$Span 'BEGIN{printf "%.4f", l + c / 400 * s}')")
done
measured=$("$Python" "$(dirname "$0")/measure_pitch.py" "$work/played.wav" "${expected[@]}") ||
    fail "measuring: $measured"
floor=$("$Python" "$(dirname "$0")/measure_pitch.py" --floor 48000 "${expected[@]}")

echo "column  X       expected  measured  cents   (pure tone: cents)"
paste <(printf '%s\n' "${Columns[@]}") <(echo "$measured") <(echo "$floor") |
    awk -v tol=$Tolerance '{
        printf "%6d  %.4f  %8.3f  %8.3f  %+6.2f  (%+.2f)\n", $1, $1 / 400, $2, $3, $4, $7
        if ($4 > tol || $4 < -tol) bad = bad " " $1
    } END { if (bad != "") { print "out of tune at column" bad; exit 1 } }' ||
    fail "more than $Tolerance cents off"
echo PASS
