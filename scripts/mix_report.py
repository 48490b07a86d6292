#!/usr/bin/python3
"""Renders every level of a built game and measures its mix per kind of sound.

Each level is played by the automatic player through the game's own audio
engine (quorrel-sim --render) once with every sound and once per kind of sound
with all other sounds replaced by silence of the same length, so the game runs
exactly the same way each time. Printed per level: the loudness of each kind
as heard (integrated, BS.1770), the beacons' margin over the footsteps (and
for what share of the time they are louder), and how much louder a beacon is
in front of the player than behind; per kind the largest jump where a loop
wraps. With --plot LEVEL PNG it also draws that level's loudness over time.

Usage: mix_report.py SIM GAMEDATA_DIR RULES [--plot LEVEL OUT.png] [--levels L1,L2]
"""
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_sounds import block_loudness, decode, integrated, kind_of, measure, read_rules  # noqa: E402

# The kinds of the rules, grouped as a listener hears them.
GROUPS = {
    "narration": ("narration", "prompt"),
    "footsteps": ("footstep", "shuffle", "trip"),
    "beacons": ("beacon", "cue"),
    "collect": ("collect",),
    "atmosphere": ("atmosphere",),
    "monsters": ("monster", "monster_idle"),
    "effects": ("effect",),
}
SOUND_TYPES = (".m4a", ".wav")


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, **kw)


def silent_copy(src, dst):
    """The same file with every sample silent: same length, same format."""
    os.makedirs(os.path.dirname(dst), exist_ok=True)
    codec = ["-c:a", "aac", "-b:a", "32k", "-f", "ipod"] if src.endswith(".m4a") else ["-c:a", "pcm_s16le"]
    run(["ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", src, "-af", "volume=0"] + codec + [dst])


def tree(gamedata, silent, keep, out):
    """A game data folder of links: sounds whose path keep() accepts are the
    real ones, every other sound its silent copy."""
    for folder, _, names in os.walk(gamedata):
        rel_folder = os.path.relpath(folder, gamedata)
        os.makedirs(os.path.join(out, rel_folder), exist_ok=True)
        for name in names:
            rel = os.path.normpath(os.path.join(rel_folder, name))
            src = os.path.join(gamedata, rel)
            if name.lower().endswith(SOUND_TYPES) and not keep(rel):
                src = os.path.join(silent, rel)
            os.symlink(os.path.abspath(src), os.path.join(out, rel))


def render(sim, data, level, wav, extra=()):
    run([sim, level, "--data", data, "--render", wav, "--seed", "1"] + list(extra))
    return decode(wav)


def blocks(x, rate):
    return block_loudness(x, rate)


def main():
    args = sys.argv[1:]
    plot = None
    levels_wanted = None
    if "--plot" in args:
        i = args.index("--plot")
        plot = (args[i + 1], args[i + 2])
        del args[i:i + 3]
    if "--levels" in args:
        i = args.index("--levels")
        levels_wanted = args[i + 1].split(",")
        del args[i:i + 2]
    if len(args) != 3:
        sys.exit(__doc__)
    sim, gamedata, rules_path = args
    limits, kinds, _ = read_rules(rules_path)
    levels = levels_wanted or sorted(
        n[:-len(".json")] for n in os.listdir(os.path.join(gamedata, "Exports", "The Quorrel")) if n.endswith(".json"))
    work = tempfile.mkdtemp(prefix="quorrel_mix_")
    try:
        sounds = []
        for folder, _, names in os.walk(gamedata):
            sounds += [os.path.relpath(os.path.join(folder, n), gamedata) for n in names
                       if n.lower().endswith(SOUND_TYPES)]
        group_of = {}
        for rel in sounds:
            kind = kind_of(kinds, rel)
            group_of[rel] = next((g for g, ks in GROUPS.items() if kind and kind["name"] in ks), "other")
        print("mix_report: making silent copies of %d sounds" % len(sounds), file=sys.stderr)
        silent = os.path.join(work, "silent")
        with ThreadPoolExecutor(2) as pool:
            list(pool.map(lambda r: silent_copy(os.path.join(gamedata, r), os.path.join(silent, r)), sounds))
        trees = {}
        for group in list(GROUPS) + ["all"]:
            trees[group] = os.path.join(work, "tree_" + group)
            tree(gamedata, silent, (lambda r, g=group: g == "all" or group_of[r] == g), trees[group])

        # Loops, from the files themselves.
        print("Loop-point jumps (largest sample step where a loop wraps, of full scale):")
        for rel in sorted(sounds):
            kind = kind_of(kinds, rel)
            if kind and kind["loop"]:
                fig, _ = measure(os.path.join(gamedata, rel), kind, limits)
                print("  %-45s %.3f" % (rel, fig.get("loop_jump", 0.0)))

        for level in levels:
            print("\n%s" % level)
            loud = {}
            series = {}
            for group in ["all"] + list(GROUPS):
                print("mix_report: rendering %s, %s" % (level, group), file=sys.stderr)
                x, rate = render(sim, trees[group], level, os.path.join(work, "%s_%s.wav" % (level, group)),
                                 ["--autopilot"])
                b = blocks(x, rate)
                series[group] = b
                if np.max(b) > -70:
                    loud[group] = integrated(b)
            for group in ["all"] + list(GROUPS):
                if group in loud:
                    print("  %-11s %6.1f LUFS" % (group, loud[group]))
            if "beacons" in loud and "footsteps" in loud:
                both = (series["beacons"] > -70) & (series["footsteps"] > -70)
                share = float(np.mean(series["beacons"][both] > series["footsteps"][both])) if both.any() else 0.0
                print("  beacons over footsteps: %+.1f LU, louder %.0f %% of the time both sound" % (
                    loud["beacons"] - loud["footsteps"], 100 * share))
            if "narration" in loud and "atmosphere" in loud:
                print("  narration over atmosphere: %+.1f LU" % (loud["narration"] - loud["atmosphere"]))
            if "monsters" in loud and "footsteps" in loud:
                print("  monsters over footsteps: %+.1f LU" % (loud["monsters"] - loud["footsteps"]))
            if plot and plot[0] == level:
                draw(series, rate_blocks=10.0, out=plot[1], level=level, work=work)

        # A beacon heard in front of the player and then behind: after the opening
        # line the first beacon wakes straight ahead; the player turns round.
        front_back(sim, trees["beacons"], levels[0], work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def front_back(sim, data, level, work):
    script = os.path.join(work, "turn.txt")
    with open(script, "w", encoding="utf-8") as f:
        f.write("0.5 skip\n20 turn 3.14159265\n")
    x, rate = render(sim, data, level, os.path.join(work, "turn.wav"), ["--input", script, "--limit", "30"])
    front = x[:, int(14 * rate):int(19 * rate)]
    back = x[:, int(22 * rate):int(27 * rate)]

    def band_db(part, lo, hi):
        spectrum = np.abs(np.fft.rfft(part)) ** 2
        freqs = np.fft.rfftfreq(part.shape[1], 1.0 / rate)
        return 10 * np.log10(max(float(spectrum[:, (freqs >= lo) & (freqs < hi)].sum()), 1e-20))

    print("\nA beacon in front against behind (%s, the first beacon, same distance):" % level)
    for lo, hi in ((0, 22050), (4000, 16000), (8000, 16000)):
        print("  %5d to %5d Hz: front %+.1f dB over back" % (lo, hi, band_db(front, lo, hi) - band_db(back, lo, hi)))


def draw(series, rate_blocks, out, level, work):
    """Loudness of every kind over time (400 ms blocks) with gnuplot."""
    data = os.path.join(work, "plot.dat")
    groups = [g for g in ["all"] + list(GROUPS) if np.max(series[g]) > -70]
    n = max(len(series[g]) for g in groups)
    with open(data, "w", encoding="utf-8") as f:
        for i in range(n):
            f.write("%.1f %s\n" % (i / rate_blocks, " ".join(
                "%.2f" % max(series[g][i], -70) if i < len(series[g]) else "-70" for g in groups)))
    lines = ", ".join("'%s' using 1:%d with lines title '%s'" % (data, i + 2, g) for i, g in enumerate(groups))
    script = ("set terminal png size 1200,500 noenhanced; set output '%s'; set title 'Level %s: loudness of each kind of sound "
              "over time (momentary, 400 ms)'; set xlabel 'game time (s)'; set ylabel 'LUFS'; set yrange [-60:-10]; "
              "set grid; set key outside right; plot %s\n") % (out, level, lines)
    run(["gnuplot"], input=script.encode())


if __name__ == "__main__":
    main()
