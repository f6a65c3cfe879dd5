#!/usr/bin/python3
"""Measures the pitch of every note of held chords in a recording, one figure per note.

The recording (16-bit WAV, as jack_rec writes it) starts with silence; the first frame louder
than -30 dB of the loudest one is where the chords start. The first chord sounds for HOLD
seconds, slides for SLIDE seconds and the second chord sounds for HOLD seconds. Each chord is
measured on its steady part (0.4 s after it starts to 0.1 s before it ends): every note as the
strongest peak within 0.3 semitones of its expected pitch (the chord's pitches are chosen so
that no partial of another note falls there), interpolated on the log magnitude.

  measure_chord.py RECORDING.wav HOLD SLIDE "P1 P2 ..." "Q1 Q2 ..."
  measure_chord.py --floor RATE HOLD SLIDE "P1 P2 ..." "Q1 Q2 ..."   pure tones, mixed

Prints one line per note, "expected measured cents", and exits 0; the caller judges.
"""
import sys

import numpy as np

from measure_pitch import frequency, measure, read_mono

REACH = 0.3


def main():
    args = sys.argv[1:]
    floor = args[0] == "--floor"
    if floor:
        rate = int(args[1])
        args = args[2:]
    else:
        path = args.pop(0)
    hold, slide = float(args[0]), float(args[1])
    chords = [[float(p) for p in chord.split()] for chord in args[2:4]]
    starts = [0.0, hold + slide]
    if floor:
        t = np.arange(int(hold * rate)) / rate
        parts = [sum(np.sin(2 * np.pi * frequency(p) * t) for p in chord) for chord in chords]
        spans = [(int(0.4 * rate), int((hold - 0.1) * rate))] * 2
    else:
        mono, rate = read_mono(path)
        frame = rate // 100
        frames = len(mono) // frame
        rms = np.sqrt(np.mean(mono[: frames * frame].reshape(frames, frame) ** 2, axis=1))
        loud = np.nonzero(rms > rms.max() * 10 ** (-30 / 20))[0]
        if len(loud) == 0:
            sys.exit("the recording is silent")
        onset = loud[0] * frame
        parts = [mono] * 2
        spans = [(onset + int((s + 0.4) * rate), onset + int((s + hold - 0.1) * rate))
                 for s in starts]
    for chord, part, (begin, end) in zip(chords, parts, spans):
        for pitch in chord:
            measured = measure(part[begin:end], rate, pitch, REACH)
            print(f"{pitch:7.3f} {measured:8.3f} {100 * (measured - pitch):+7.2f}")


if __name__ == "__main__":
    main()
