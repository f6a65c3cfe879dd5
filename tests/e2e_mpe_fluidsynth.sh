#!/usr/bin/env bash
# Three fingers as three voices, heard: mpe_play (the voices, the output port and the Linux MIDI
# service, as the window runs them with several fingers on: lower zone, bend range 48, notes
# 42..90 over X) lands three fingers between notes, holds them, slides each by 1.8 semitones and
# holds them again, into FluidSynth's MIDI input on a private JACK server (dummy driver, no
# sound card). FluidSynth knows nothing of MPE, but bends each channel on its own and takes the
# bend range from registered parameter 0: every channel plays the same organ, the drum channel
# (10) included. jack_rec records it; each note of both chords is measured by FFT and must sound
# within 10 cents of its finger's pitch, 42 + 48 x X. Beside the figures: the same analysis on
# pure tones (its floor).
source "$(dirname "$0")/e2e_common.sh"
# shellcheck source=fluidsynth_common.sh
source "$(dirname "$0")/fluidsynth_common.sh"

readonly Play=${MPE_PLAY:?path of mpe_play}
readonly Tolerance=10 Hold=1.5 Slide=0.5
# MIDI pitches between the notes, chosen so that no partial of the organ's other notes lies
# within 0.9 semitones of any of them (the harmonics of its 16-foot pipe included), before and
# after the slide.
readonly Landed=(53.7 59.6 63.5) Slid=(55.5 61.4 65.3)

start_jack

start_synth 0.3
# Drawbar Organ on every channel; "select" gives the drum channel a melodic preset too.
for channel in $(seq 0 15); do echo "select $channel 1 0 16" >&3; done

seconds=$(awk -v h=$Hold -v s=$Slide 'BEGIN{print int(2 * h + s + 4)}')
jack_rec -f "$work/played.wav" -d "$seconds" halumo-synth:left halumo-synth:right \
    >"$work/rec.log" 2>&1 &
recorder=$!
halumo_started_add "$recorder"
sleep 0.5

paths=()
for i in 0 1 2; do
    paths+=("$(awk -v a="${Landed[$i]}" -v b="${Slid[$i]}" \
        'BEGIN{printf "%.6f:%.6f", (a - 42) / 48, (b - 42) / 48}')")
done
"$Play" "JACK: halumo-synth:midi_00" "$Hold" "$Slide" "${paths[@]}" >"$work/play.log" 2>&1 ||
    fail "mpe_play: $(cat "$work/play.log")"
wait "$recorder" || fail "jack_rec: $(cat "$work/rec.log")"

cd "$(dirname "$0")"
measured=$("$Python" measure_chord.py "$work/played.wav" "$Hold" "$Slide" "${Landed[*]}" \
    "${Slid[*]}") || fail "measuring: $measured"
floor=$("$Python" measure_chord.py --floor 48000 "$Hold" "$Slide" "${Landed[*]}" "${Slid[*]}")

echo "finger  when     expected  measured  cents   (pure tone: cents)"
paste <(printf '%s\n' 1 2 3 1 2 3) <(printf '%s\n' landed landed landed slid slid slid) \
    <(echo "$measured") <(echo "$floor") |
    awk -v tol=$Tolerance '{
        printf "%6d  %-7s  %8.3f  %8.3f  %+6.2f  (%+.2f)\n", $1, $2, $3, $4, $5, $8
        if ($5 > tol || $5 < -tol) bad = bad " " $1 "/" $2
    } END { if (bad != "") { print "out of tune:" bad; exit 1 } }' ||
    fail "more than $Tolerance cents off"
echo PASS
