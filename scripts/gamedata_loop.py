#!/usr/bin/python3
"""Encodes a loop as the circle it plays as.

An AAC encoder starts from silence and ends in it: the first and last frames
of a clip carry the coder's noise of that edge, which a loop plays at every
wrap as a short burst of treble. So a loop's clip goes to the encoder with its
last AAC frame before it and its first frame after it (`wrap`), and the M4A's
one edit is then moved a frame on and cut to the loop's own length (`edit`):
the decoder primes itself on the loop's own end and drops the extra frames,
and the sound decodes to exactly the loop.

Usage: gamedata_loop.py wrap CLIP.wav         (in place)
       gamedata_loop.py edit SOUND.m4a CLIP.wav
"""
import struct
import sys
import wave

AAC_FRAME = 1024


def wrap(path):
    with wave.open(path, "rb") as w:
        params = w.getparams()
        pcm = w.readframes(w.getnframes())
    frame = params.sampwidth * params.nchannels * AAC_FRAME
    if len(pcm) < frame:
        sys.exit("%s: a loop shorter than one AAC frame" % path)
    with wave.open(path, "wb") as w:
        w.setparams(params)
        w.writeframes(pcm[-frame:] + pcm + pcm[:frame])


def boxes(data, start, end):
    """(type, payload start, box end) of the boxes in data[start:end]."""
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        head = 8
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
            head = 16
        elif size == 0:
            size = end - at
        if size < head or at + size > end:
            sys.exit("a broken MP4 box at %d" % at)
        yield kind.decode("latin-1"), at + head, at + size
        at += size


def find(data, start, end, kind):
    return next(((s, e) for k, s, e in boxes(data, start, end) if k == kind), None)


def edit(m4a, clip):
    with wave.open(clip, "rb") as w:
        rate, padded = w.getframerate(), w.getnframes()
    loop = padded - 2 * AAC_FRAME
    with open(m4a, "rb") as f:
        data = bytearray(f.read())
    moov = find(data, 0, len(data), "moov")
    mvhd = moov and find(data, *moov, "mvhd")
    trak = moov and find(data, *moov, "trak")
    edts = trak and find(data, *trak, "edts")
    elst = edts and find(data, *edts, "elst")
    if not (mvhd and elst):
        sys.exit("%s: no movie header or edit list to move" % m4a)
    version = data[mvhd[0]]
    movie_scale = struct.unpack(">I", data[mvhd[0] + (20 if version == 1 else 12):][:4])[0]
    at = elst[0]
    version = data[at]
    if struct.unpack(">I", data[at + 4:at + 8])[0] != 1:
        sys.exit("%s: an edit list of other than one edit" % m4a)
    # Whole loop frames are kept up to the one the edit ends in, so rounding
    # the length down onto the movie's clock loses no sample.
    length = loop * movie_scale // rate
    entry = ">QqI" if version == 1 else ">IiI"
    size = struct.calcsize(entry)
    _, media_time, speed = struct.unpack(entry, data[at + 8:at + 8 + size])
    data[at + 8:at + 8 + size] = struct.pack(entry, length, media_time + AAC_FRAME, speed)
    with open(m4a, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "wrap":
        wrap(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "edit":
        edit(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
