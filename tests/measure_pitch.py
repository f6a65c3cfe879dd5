#!/usr/bin/python3
"""Measures the pitch of the notes in a recording, one figure per note.

The recording is a 16-bit WAV file (what jack_rec writes). The notes are found as the stretches louder than -30 dB of the loudest
one; each is measured on its steady middle part: Hann window, zero-padded FFT, the strongest
peak within two semitones of the pitch expected there, interpolated on the log magnitude.

  measure_pitch.py RECORDING.wav PITCH...  one expected MIDI pitch per note, in order
  measure_pitch.py --floor RATE PITCH...   the same analysis on pure tones at those pitches

Prints one line per note, "expected measured cents", and exits 0; the caller judges.
"""
import sys
import wave

import numpy as np

A4 = 440.0


def frequency(pitch):
    return A4 * 2.0 ** ((pitch - 69.0) / 12.0)


def measure(samples, rate, pitch, reach=2.0):
    """The pitch (MIDI, fractional) of a steady stretch within reach semitones of the expected
    pitch."""
    n = len(samples)
    window = np.hanning(n)
    size = 1 << 20
    spectrum = np.abs(np.fft.rfft(samples * window, size))
    bin_hz = rate / size
    low = int(frequency(pitch - reach) / bin_hz)
    high = int(frequency(pitch + reach) / bin_hz) + 1
    k = low + int(np.argmax(spectrum[low:high]))
    a, b, c = np.log(spectrum[k - 1 : k + 2] + 1e-12)
    offset = 0.5 * (a - c) / (a - 2 * b + c)
    f = (k + offset) * bin_hz
    return 69.0 + 12.0 * np.log2(f / A4)


def read_mono(path):
    """The channels of a 16-bit WAV file summed, and its sample rate."""
    with wave.open(path) as recording:
        if recording.getsampwidth() != 2:
            sys.exit(f"{path}: expected 16-bit samples")
        rate = recording.getframerate()
        channels = recording.getnchannels()
        raw = np.frombuffer(recording.readframes(recording.getnframes()), dtype="<i2")
    return raw.astype(np.float64).reshape(-1, channels).sum(axis=1), rate


def notes(mono, rate, count):
    """The (start, end) sample ranges of the loud stretches, longest `count` of them in order."""
    frame = rate // 100
    frames = len(mono) // frame
    rms = np.sqrt(np.mean(mono[: frames * frame].reshape(frames, frame) ** 2, axis=1))
    loud = rms > rms.max() * 10 ** (-30 / 20)
    stretches = []
    start = None
    for i, on in enumerate(np.append(loud, False)):
        if on and start is None:
            start = i
        elif not on and start is not None:
            if i - start >= 20:  # 0.2 s at least
                stretches.append((start * frame, i * frame))
            start = None
    if len(stretches) != count:
        sys.exit(f"found {len(stretches)} notes in the recording, expected {count}")
    return stretches


def steady(mono, rate, start, end):
    """The middle of a note: after its attack, before its release, at most half a second."""
    begin = start + int(0.2 * rate)
    stop = min(end - int(0.1 * rate), begin + rate // 2)
    return mono[begin:stop]


def main():
    args = sys.argv[1:]
    floor = args[0] == "--floor"
    if floor:
        args = args[1:]
    else:
        path = args.pop(0)
    if floor:
        rate = int(args.pop(0))
    pitches = [float(p) for p in args]
    if floor:
        t = np.arange(rate // 2) / rate
        parts = [np.sin(2 * np.pi * frequency(p) * t) for p in pitches]
    else:
        mono, rate = read_mono(path)
        parts = [steady(mono, rate, s, e) for s, e in notes(mono, rate, len(pitches))]
    for pitch, part in zip(pitches, parts):
        measured = measure(part, rate, pitch)
        print(f"{pitch:7.3f} {measured:8.3f} {100 * (measured - pitch):+7.2f}")


if __name__ == "__main__":
    main()
