# shellcheck shell=bash
# Shared by the end-to-end scripts that listen to what Halumo plays through FluidSynth: the
# sound font, Debian's python3 with numpy, and the synth itself on the private JACK server.
# Source it after e2e_common.sh.

readonly Font=/usr/share/sounds/sf2/FluidR3_GM.sf2
readonly Python=/usr/bin/python3 # Debian's, with python3-numpy

command -v fluidsynth >/dev/null || fail "fluidsynth is missing (scripts/install-deps.sh)"
[ -f "$Font" ] || fail "$Font is missing (package fluid-soundfont-gm)"
"$Python" -c 'import numpy' 2>/dev/null || fail "python3-numpy is missing"

# Starts FluidSynth as JACK client halumo-synth at GAIN, without reverb and chorus (the chorus
# modulates the pitch), and waits for its ports. Its shell reads from a FIFO that stays open on
# descriptor 3 until the end: write commands there ("prog 0 16").
start_synth() { # start_synth GAIN
    mkfifo "$work/synth.cmd"
    # The shell ends when its input closes; close it before the clean-up stops the processes.
    trap 'exec 3>&- 2>/dev/null; cleanup' EXIT
    fluidsynth -q -a jack -m jack -r 48000 -g "$1" \
        -o audio.jack.id=halumo-synth -o audio.jack.autoconnect=0 \
        -o midi.jack.id=halumo-synth -o midi.autoconnect=0 \
        -o synth.reverb.active=0 -o synth.chorus.active=0 \
        "$Font" <"$work/synth.cmd" >"$work/synth.log" 2>&1 &
    halumo_started_add $!
    exec 3>"$work/synth.cmd"
    for _ in $(seq 600); do
        jack_lsp | grep -q '^halumo-synth:midi_00' && jack_lsp | grep -q '^halumo-synth:right' && break
        sleep 0.1
    done
    jack_lsp | grep -q '^halumo-synth:midi_00' || fail "FluidSynth did not come up: $(cat "$work/synth.log")"
}
