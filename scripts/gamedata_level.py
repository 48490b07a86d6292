#!/usr/bin/python3
"""Finishes one synthesised clip of the sample game so it keeps the sound rules.

Removes DC and everything under the subsonic limit (a causal high-pass, so
the silence before an attack stays silent), lets a looping clip's end
run into its start (the last stretch is crossfaded over the first, so the wrap
has no step), and sets its loudness (BS.1770, integrated or its loudest 400 ms)
to the target, lowered where that would put the true peak over the ceiling.

Usage: gamedata_level.py IN.wav OUT.wav LUFS integrated|momentary once|loop SUBSONIC_HZ CEILING_DBTP
"""
import math
import os
import sys
import wave

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_sounds import biquad_response, block_loudness, integrated, true_peak  # noqa: E402

LOOP_CROSSFADE = 0.08   # seconds at least, or a quarter of a short loop
AAC_FRAME = 1024         # a loop stays whole AAC frames long, so it plays without a gap


def read(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            sys.exit("%s: want 16-bit samples" % path)
        rate, channels = w.getframerate(), w.getnchannels()
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64) / 32768.0
    return data.reshape(-1, channels).T, rate


def write(path, x, rate):
    pcm = np.clip(np.round(x.T * 32767.0), -32767, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(x.shape[0])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


def remove_subsonic(x, rate, cutoff, circular):
    """A sixth-order Butterworth high-pass an octave-half over the cutoff, applied
    on the spectrum with its own phase, so it is causal: silence before an
    attack stays silent. A loop is filtered as the circle it plays as."""
    n = x.shape[1] if circular else 1 << int(math.ceil(math.log2(x.shape[1] + rate)))
    w = 2 * np.pi * np.arange(n // 2 + 1) / n
    w0 = 2 * np.pi * 1.5 * cutoff / rate
    response = np.ones_like(w, dtype=complex)
    for q in (0.5176, 0.7071, 1.9319):
        alpha = math.sin(w0) / (2 * q)
        c = math.cos(w0)
        a0 = 1 + alpha
        response *= biquad_response([(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0],
                                    [1, -2 * c / a0, (1 - alpha) / a0], w)
    return np.fft.irfft(np.fft.rfft(x, n) * response, n)[:, :x.shape[1]]


def close_loop(x, rate):
    """The loop's last stretch fades into its first, so the end meets the start.
    A loop that dies away to silence before it wraps (a chime) is left whole:
    fading its head in would blunt its attack."""
    length = x.shape[1]
    tail = x[:, -int(0.02 * rate):]
    if np.sqrt(np.mean(tail ** 2)) < 0.003 * np.max(np.abs(x)) and np.max(np.abs(x[:, 0])) < 0.01:
        return x
    keep = (length - min(int(LOOP_CROSSFADE * rate), length // 4)) // AAC_FRAME * AAC_FRAME
    n = length - keep
    if keep < AAC_FRAME or n < 2 or n > keep:
        return x
    head, tail = x[:, :n], x[:, -n:]
    t = np.linspace(0.0, 1.0, n, endpoint=False)
    fade_in, fade_out = np.sin(0.5 * np.pi * t), np.cos(0.5 * np.pi * t)
    out = x[:, :-n].copy()
    out[:, :n] = tail * fade_out + head * fade_in
    return out


def main():
    if len(sys.argv) != 8:
        sys.exit(__doc__)
    src, dst, target, measure, loop, subsonic, ceiling = sys.argv[1:]
    x, rate = read(src)
    looping = loop == "loop"
    if looping:
        x = close_loop(x, rate)
    x = remove_subsonic(x, rate, float(subsonic), looping)
    blocks = block_loudness(x, rate)
    loudness = integrated(blocks) if measure == "integrated" else float(np.max(blocks))
    if not math.isfinite(loudness) or loudness <= -70:
        sys.exit("%s: silent, nothing to level" % src)
    gain = 10 ** ((float(target) - loudness) / 20)
    peak = true_peak(x) * gain
    # Encoding adds a little to the peak: keep half a decibel in hand.
    limit = 10 ** ((float(ceiling) - 0.5) / 20)
    if peak > limit:
        gain *= limit / peak
    write(dst, x * gain, rate)


if __name__ == "__main__":
    main()
