#!/usr/bin/python3
"""Measures every sound of a built game against the sound rules and says what breaks them.

Each sound is decoded with ffmpeg exactly as a player's machine decodes it and
measured: sample rate, clipped samples, true peak (4x oversampled), DC offset,
energy under the subsonic limit, content near the top of the band, the jump
and any burst of treble (a tick) where a loop wraps, and its loudness (ITU-R BS.1770 K-weighted: integrated for
long sounds, the loudest 400 ms for short ones). The loudness a player hears
adds the gain its playlists give it and where it is heard from (flat in both
ears, or positioned at its usual distance), so kinds can be compared with each
other: the rules' relations say by how much one kind sits over another.

Usage: check_sounds.py RULES GAMEDATA_DIR [--report]

Exits 1 naming every file and rule broken, 0 when all sounds keep the rules;
--report prints the figures of every kind as well.
"""
import fnmatch
import json
import math
import multiprocessing
import os
import re
import struct
import subprocess
import sys

import numpy as np

SOUND_TYPES = (".m4a", ".wav")
# The engine's distance law: OpenAL's clamped inverse distance, 64 level units
# to one OpenAL unit, full level within half a unit.
UNITS_PER_AL = 64.0
REFERENCE_DISTANCE = 0.5
# A flat one-channel sound plays at half level in each ear.
FLAT_MONO_GAIN = 0.5


def read_rules(path):
    limits, kinds, relations = {}, [], []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].rstrip()
            if not line.strip():
                continue
            cols = [c.strip() for c in line.split("\t") if c.strip()]
            where = "%s:%d" % (path, number)
            try:
                if cols[0] == "limit" and len(cols) == 3:
                    limits[cols[1]] = float(cols[2])
                elif cols[0] == "kind" and len(cols) == 10:
                    kinds.append({"name": cols[1], "glob": cols[2], "distance": float(cols[3]), "measure": cols[4],
                                  "min": float(cols[5]), "max": float(cols[6]), "loop": cols[7] == "loop",
                                  "top_hz": float(cols[8]), "high_db": None if cols[9] == "-" else float(cols[9])})
                    if cols[4] not in ("integrated", "momentary"):
                        raise ValueError("measure must be integrated or momentary")
                elif cols[0] == "relation" and len(cols) == 5:
                    relations.append((cols[1], cols[2], float(cols[3]), float(cols[4])))
                elif cols[0] == "heard" and len(cols) == 5:
                    float(cols[3]), float(cols[4])  # read by read_heard, checked here
                else:
                    raise ValueError("not a limit (3 columns), kind (10), relation (5) or heard (5)")
            except (ValueError, IndexError) as e:
                sys.exit("%s: %s" % (where, e))
    for need in ("rate", "true_peak_dbtp", "dc_db", "subsonic_hz", "subsonic_db", "top_band_db"):
        if need not in limits:
            sys.exit("%s: no limit %s" % (path, need))
    return limits, kinds, relations


def decode(path):
    """(samples as float rows per channel, sample rate) as ffmpeg decodes the file."""
    run = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", path, "-vn",
                          "-c:a", "pcm_f32le", "-f", "wav", "-"], capture_output=True, check=False)
    if run.returncode != 0:
        raise ValueError("does not decode: " + run.stderr.decode(errors="replace").strip())
    data = run.stdout
    pos, channels, rate = 12, 0, 0
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if tag == b"fmt ":
            channels, rate = struct.unpack("<HI", data[pos + 10:pos + 16])
        elif tag == b"data":
            body = data[pos + 8:]  # ffmpeg cannot know the size when writing to a pipe
            body = body[:len(body) // 4 * 4]
            samples = np.frombuffer(body, dtype="<f4").astype(np.float64)
            samples = samples[:len(samples) // channels * channels]
            return samples.reshape(-1, channels).T, rate
        pos += 8 + size + (size & 1)
    raise ValueError("no audio in the decoded stream")


def biquad_response(b, a, w):
    z = np.exp(-1j * w)
    return (b[0] + b[1] * z + b[2] * z * z) / (a[0] + a[1] * z + a[2] * z * z)


def k_weighting(rate, n):
    """The K-weighting filter's response on the bins of an n-point real FFT."""
    w = 2 * np.pi * np.arange(n // 2 + 1) / n
    gain_db, q, fc = 3.99984385397, 0.7071752369554193, 1681.9744509555319
    k = math.tan(math.pi * fc / rate)
    vh, vb = 10 ** (gain_db / 20), 10 ** (gain_db / 20) ** 0.499666774155
    a0 = 1 + k / q + k * k
    shelf = biquad_response([(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0],
                            [1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0], w)
    q, fc = 0.5003270373253953, 38.13547087613982
    k = math.tan(math.pi * fc / rate)
    a0 = 1 + k / q + k * k
    high = biquad_response([1, -2, 1], [1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0], w)
    return shelf * high


def block_loudness(x, rate):
    """Loudness of each 400 ms block, 100 ms apart (sound padded with silence to one block)."""
    block, hop = int(0.4 * rate), int(0.1 * rate)
    frames = max(x.shape[1], block)
    n = 1 << int(math.ceil(math.log2(frames + 16384)))
    weighted = np.fft.irfft(np.fft.rfft(x, n) * k_weighting(rate, n), n)[:, :frames]
    power = np.concatenate([np.zeros(1), np.cumsum((weighted ** 2).sum(axis=0))])
    starts = np.arange(0, frames - block + 1, hop)
    mean = (power[starts + block] - power[starts]) / block
    return -0.691 + 10 * np.log10(np.maximum(mean, 1e-20))


def integrated(blocks):
    gated = blocks[blocks > -70]
    if len(gated) == 0:
        return -70.0
    relative = 10 * np.log10(np.mean(10 ** (gated / 10))) - 10
    gated = gated[gated > relative]
    return float(10 * np.log10(np.mean(10 ** (gated / 10))))


def true_peak(x):
    n = x.shape[1]
    size = 1 << int(math.ceil(math.log2(n + 64)))
    up = np.fft.irfft(np.fft.rfft(x, size), 4 * size) * 4
    return float(np.max(np.abs(up))) if up.size else 0.0


def db(x):
    return 20 * math.log10(max(x, 1e-10))


def measure(path, kind, limits):
    """Figures of one file and the rules it breaks."""
    x, rate = decode(path)
    problems, fig = [], {"rate": rate, "channels": x.shape[0]}
    if rate != limits["rate"]:
        problems.append("sample rate %d Hz, not %d Hz" % (rate, limits["rate"]))
    if x.shape[1] == 0:
        return fig, problems + ["no samples"]
    clipped = int(np.sum(np.abs(x) >= 0.999))
    if clipped:
        problems.append("%d clipped samples" % clipped)
    fig["true_peak"] = db(true_peak(x))
    if fig["true_peak"] > limits["true_peak_dbtp"]:
        problems.append("true peak %.1f dBTP, over %.1f" % (fig["true_peak"], limits["true_peak_dbtp"]))
    rms = float(np.sqrt(np.mean(x ** 2)))
    fig["dc"] = db(float(np.max(np.abs(x.mean(axis=1))))) - db(rms)
    if fig["dc"] > limits["dc_db"]:
        problems.append("DC offset %.0f dB of its level, over %.0f" % (fig["dc"], limits["dc_db"]))
    spectrum = np.abs(np.fft.rfft(x - x.mean(axis=1, keepdims=True))) ** 2
    freqs = np.fft.rfftfreq(x.shape[1], 1.0 / rate)
    total = max(float(spectrum.sum()), 1e-30)
    fig["subsonic"] = 10 * math.log10(max(float(spectrum[:, freqs < limits["subsonic_hz"]].sum()) / total, 1e-12))
    if fig["subsonic"] > limits["subsonic_db"]:
        problems.append("%.0f dB of its energy under %g Hz, over %.0f" % (
            fig["subsonic"], limits["subsonic_hz"], limits["subsonic_db"]))
    if kind["top_hz"] > 0:
        band = (freqs > kind["top_hz"] - 2000) & (freqs <= kind["top_hz"])
        fig["top_band"] = 10 * math.log10(max(float(spectrum[:, band].sum()) / total, 1e-12))
        if fig["top_band"] < limits["top_band_db"]:
            problems.append("nothing near %g Hz (%.0f dB of its energy, under %.0f): a low rate or bit rate cut it" % (
                kind["top_hz"], fig["top_band"], limits["top_band_db"]))
    if kind["high_db"] is not None:
        fig["high"] = 10 * math.log10(max(float(spectrum[:, freqs > 1000].sum()) / total, 1e-12))
        if fig["high"] < kind["high_db"]:
            problems.append("only %.0f dB of its energy above 1 kHz, under %.0f: its direction cannot be heard" % (
                fig["high"], kind["high_db"]))
    if kind["loop"]:
        steps = np.abs(np.diff(x, axis=1))
        jump = float(np.max(np.abs(x[:, 0] - x[:, -1])))
        allowed = max(2 * float(np.percentile(steps, 99.5)), 0.01)
        fig["loop_jump"] = jump
        if jump > allowed:
            problems.append("loop jumps by %.3f of full scale where it wraps (its own steps reach %.3f)" % (
                jump, allowed / 2))
        fig["loop_tick"] = wrap_tick(x, rate)
        if "loop_tick_db" in limits and fig["loop_tick"] > limits["loop_tick_db"]:
            problems.append("ticks where it wraps: %g to %g Hz %.1f dB over its loudest there around the wrap" % (
                TICK_BAND + (fig["loop_tick"],)))
    fig["bands"] = third_octave_shares(spectrum, freqs)
    blocks = block_loudness(x, rate)
    fig["loudness"] = integrated(blocks) if kind["measure"] == "integrated" else float(np.max(blocks))
    return fig, problems


# A tick is short and bright: the treble of 3 ms windows where a loop wraps,
# within a codec frame (1024 samples) either side, against the loudest it is
# in the quarter second before and after that. A burst the ear hears as a
# click at every pass can hide from the jump check (a coder's noise at the
# edge of a clip, a filter's ring), while a sound whose own attacks are bright
# has them around its wrap as well.
TICK_BAND = (4000, 16000)
TICK_WINDOW = 128
TICK_REACH = 1024
TICK_AROUND = 0.25


def wrap_tick(x, rate):
    """How far (dB) the treble where the loop wraps rises over its own
    treble around it, the loop heard as the circle it plays as."""
    mono = x.mean(axis=0)
    half = mono.shape[0] // 2
    turned = np.concatenate([mono[half:], mono[:half]])  # the wrap now at mono.shape[0] - half
    n = turned.shape[0] // TICK_WINDOW
    reach = TICK_REACH // TICK_WINDOW + 1
    around = reach + int(TICK_AROUND * rate) // TICK_WINDOW
    wrap = (mono.shape[0] - half) // TICK_WINDOW
    if wrap - around < 0 or wrap + around > n:
        around = min(wrap, n - wrap)
    if around <= reach + 2:
        return 0.0
    frames = turned[:n * TICK_WINDOW].reshape(n, TICK_WINDOW) * np.hanning(TICK_WINDOW)
    spectrum = np.abs(np.fft.rfft(frames, axis=1)) ** 2
    freqs = np.fft.rfftfreq(TICK_WINDOW, 1.0 / rate)
    treble = 10 * np.log10(spectrum[:, (freqs >= TICK_BAND[0]) & (freqs < TICK_BAND[1])].sum(axis=1) + 1e-20)
    near = treble[wrap - reach:wrap + reach]
    context = np.concatenate([treble[wrap - around:wrap - reach], treble[wrap + reach:wrap + around]])
    return float(np.max(near) - np.max(context))


# Third-octave bands from 50 Hz to 16 kHz, by their centres.
BAND_CENTRES = [1000 * 2 ** (k / 3) for k in range(-13, 15)]
# A band this far under the sound's whole energy counts as empty: how empty
# no longer matters to the ear.
BAND_FLOOR_DB = -50.0


def third_octave_shares(spectrum, freqs):
    """Each third-octave band's share of a spectrum's energy."""
    power = spectrum.sum(axis=0)
    total = max(float(power.sum()), 1e-30)
    return [float(power[(freqs >= c / 2 ** (1 / 6)) & (freqs < c * 2 ** (1 / 6))].sum()) / total
            for c in BAND_CENTRES]


def timbre_distance(a, b):
    """How far apart two sounds' timbres are: the RMS difference of their
    third-octave band levels, each against its own whole energy (dB)."""
    la = np.maximum(10 * np.log10(np.maximum(a, 1e-30)), BAND_FLOOR_DB)
    lb = np.maximum(10 * np.log10(np.maximum(b, 1e-30)), BAND_FLOOR_DB)
    return float(np.sqrt(np.mean((la - lb) ** 2)))


def level_floors(gamedata):
    """Every level's floors, by the footstep prefix its room and surfaces name."""
    folder = os.path.join(gamedata, "Exports", "The Quorrel")
    floors = {}
    if not os.path.isdir(folder):
        return floors
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".json"):
            continue
        try:
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                doc = json.load(f)
        except (OSError, ValueError):
            continue   # the level check names a map that does not read
        prefixes = []
        for layer in doc.get("layers", []) if isinstance(doc, dict) else []:
            for obj in layer.get("objects", []) if isinstance(layer, dict) else []:
                for prop in obj.get("properties", []) if isinstance(obj, dict) else []:
                    if isinstance(prop, dict) and prop.get("name") == "footstepsPrefix":
                        value = str(prop.get("value", "")).strip()
                        if value and value not in prefixes:
                            prefixes.append(value)
        floors[name[:-len(".json")]] = prefixes
    return floors


def floor_timbres(figures, floors):
    """The mean band shares of each floor's footsteps (the kind named footstep)."""
    wanted = {p for prefixes in floors.values() for p in prefixes}
    timbres = {}
    for prefix in wanted:
        shares = [f["bands"] for rel, f in figures.get("footstep", [])
                  if "bands" in f and os.path.basename(rel).startswith(prefix + "_")]
        if shares:
            timbres[prefix] = np.mean(np.array(shares), axis=0)
    return timbres


def timbre_pairs(floors, timbres):
    """(level, floor, floor, distance in dB) for every two floors a level shares."""
    out = []
    for level, prefixes in sorted(floors.items()):
        have = [p for p in prefixes if p in timbres]
        for i, a in enumerate(have):
            for b in have[i + 1:]:
                out.append((level, a, b, timbre_distance(timbres[a], timbres[b])))
    return out


def playlist_gains(folder):
    """(gain, positioned) of every sound (path under the game data without extension) in the
    playlists of a folder; the loudest declaration wins."""
    gains = {}
    if not os.path.isdir(folder):
        return gains
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for block in re.split(r"\(sound\b", text)[1:]:
            where = re.search(r"\(path ([^)]*)\)\s*\(name ([^)]*)\)", block)
            head = block.split("(bundle", 1)[0]
            gain = re.search(r"\(gain ([-0-9.eE+]+)\)", head)
            if where:
                key = where.group(1).strip() + "/" + where.group(2).strip()
                value = (float(gain.group(1)) if gain else 1.0, "(spatialized true)" in head)
                gains[key] = max(gains.get(key, (0.0, False)), value)
    return gains


def placement_db(positioned, distance, channels):
    """What being heard adds to a file's own loudness: a mono file reaches two ears."""
    if not positioned:
        return db(FLAT_MONO_GAIN) + 10 * math.log10(2) if channels == 1 else 0.0
    distance /= UNITS_PER_AL
    gain = REFERENCE_DISTANCE / max(distance, REFERENCE_DISTANCE)
    return db(gain) + 10 * math.log10(2)


def measure_one(job):
    """measure() for a worker process: the figures and problems, or the error's text."""
    gamedata, rel, kind, limits = job
    if kind is None:
        return None
    try:
        return measure(os.path.join(gamedata, rel), kind, limits)
    except ValueError as e:
        return str(e)


def kind_of(kinds, rel):
    """The first kind whose pattern matches a path under the game data, or None."""
    return next((k for k in kinds if fnmatch.fnmatchcase(rel, k["glob"])), None)


def heard_offset(kind, gains, rel, channels=1):
    """Decibels between a file's own loudness and the loudness it is heard at."""
    gain, positioned = gains.get(os.path.splitext(rel)[0], (1.0, False))
    return db(gain) + placement_db(positioned, kind["distance"], channels)


def read_heard(path):
    """The relations as the renders measure them: the rules' relations, each
    replaced by a heard row for the same pair where there is one."""
    _, _, relations = read_rules(path)
    heard = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            cols = [c.strip() for c in line.split("#", 1)[0].split("\t") if c.strip()]
            if len(cols) == 5 and cols[0] == "heard":
                heard[(cols[1], cols[2])] = (cols[1], cols[2], float(cols[3]), float(cols[4]))
    return [heard.pop((u, l), (u, l, a, b)) for u, l, a, b in relations] + list(heard.values())


def main():
    args = [a for a in sys.argv[1:] if a != "--report"]
    report = "--report" in sys.argv[1:]
    if len(args) != 2:
        sys.exit(__doc__)
    rules_path, gamedata = args
    limits, kinds, relations = read_rules(rules_path)
    gains = playlist_gains(os.path.join(gamedata, "meta", "S3DPlayListModel"))
    files = []
    for folder, _, names in os.walk(gamedata):
        files += [os.path.relpath(os.path.join(folder, n), gamedata).replace(os.sep, "/")
                  for n in names if n.lower().endswith(SOUND_TYPES)]
    broken, heard = [], {k["name"]: [] for k in kinds}  # a kind may span several rows
    figures = {k["name"]: [] for k in kinds}
    files.sort()
    with multiprocessing.Pool(min(2, os.cpu_count() or 1)) as pool:
        measured = pool.map(measure_one, [(gamedata, rel, kind_of(kinds, rel), limits) for rel in files])
    for rel, kind, result in zip(files, [kind_of(kinds, r) for r in files], measured):
        if kind is None:
            broken.append("%s: no rule in %s says what kind of sound it is" % (rel, rules_path))
            continue
        if isinstance(result, str):
            broken.append("%s: %s" % (rel, result))
            continue
        fig, problems = result
        if "loudness" in fig:
            positioned = gains.get(os.path.splitext(rel)[0], (1.0, False))[1]
            fig["heard"] = fig["loudness"] + heard_offset(kind, gains, rel, fig["channels"])
            heard[kind["name"]].append(fig["heard"])
            if not kind["min"] <= fig["heard"] <= kind["max"]:
                problems.append("heard at %.1f LUFS (%s), outside %s's %g to %g" % (
                    fig["heard"], "at %g units" % kind["distance"] if positioned else "flat", kind["name"],
                    kind["min"], kind["max"]))
        figures[kind["name"]].append((rel, fig))
        broken += ["%s (%s): %s" % (rel, kind["name"], p) for p in problems]
    floors = level_floors(gamedata)
    pairs = timbre_pairs(floors, floor_timbres(figures, floors))
    apart = limits.get("timbre_apart_db")
    if apart is not None:
        for level, a, b, distance in pairs:
            if distance < apart:
                broken.append("%s: the floors %s and %s sound alike (%.1f dB apart over third-octave bands, "
                              "under %g)" % (level, a, b, distance, apart))
    for upper, lower, least, most in relations:
        if not heard.get(upper) or not heard.get(lower):
            continue
        gap = float(np.mean(heard[upper]) - np.mean(heard[lower]))
        if not least <= gap <= most:
            broken.append("%s sits %.1f LU over %s, outside %g to %g" % (upper, gap, lower, least, most))
    if report:
        for name in dict.fromkeys(k["name"] for k in kinds):
            rows = figures[name]
            if not rows:
                continue
            h = [f["heard"] for _, f in rows if "heard" in f]
            tp = max(f.get("true_peak", -99) for _, f in rows)
            line = "%-12s %3d files  heard %6.1f to %6.1f LUFS (mean %6.1f)  true peak max %5.1f dBTP" % (
                name, len(rows), min(h), max(h), float(np.mean(h)), tp)
            jumps = [f["loop_jump"] for _, f in rows if "loop_jump" in f]
            if jumps:
                line += "  loop jump max %.3f" % max(jumps)
                line += ", tick max %+.1f dB" % max(f["loop_tick"] for _, f in rows)
            print(line)
        for upper, lower, least, most in relations:
            if heard.get(upper) and heard.get(lower):
                print("%s over %s: %.1f LU (rule %g to %g)" % (
                    upper, lower, float(np.mean(heard[upper]) - np.mean(heard[lower])), least, most))
        for level, a, b, distance in pairs:
            print("%s: floors %s and %s %.1f dB apart in timbre (rule at least %s)" % (
                level, a, b, distance, "%g" % apart if apart is not None else "-"))
    for b in broken:
        print("check_sounds: " + b, file=sys.stderr)
    if broken:
        print("check_sounds: %d problems in %s against %s" % (len(broken), gamedata, rules_path), file=sys.stderr)
        return 1
    print("check_sounds: %d sounds in %s keep the rules of %s" % (len(files), gamedata, rules_path))
    return 0


if __name__ == "__main__":
    sys.exit(main())
