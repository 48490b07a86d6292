#!/usr/bin/python3
"""Renders every level of a built game and measures its mix per kind of sound.

Each level is played by the automatic player through the game's own audio
engine (quorrel-sim --render) once with every sound and once per kind of sound
with all other sounds replaced by silence of the same length, so the game runs
exactly the same way each time. Printed per level: the loudness of each kind
as heard (integrated, BS.1770), the nearest a monster came, the monsters and
footsteps heard in a scene of the level's own sounds with its monsters standing
near, each beacon's margin over everything else as it starts and while it
is the target (quorrel-sim --beacon-mix, held to the rules as
scripts/check_mix.py holds them), and the rules' relations between kinds on
those figures (a broken rule makes the exit status 1); per loop the jump and the tick where it wraps. Last,
every beacon sound is heard in a scene of its own from straight ahead and
then, the player turned round, from straight behind, beside a broadband noise
whose difference is known to be clear: the figures say how well the beacons
carry the cues that tell front from back. With --plot LEVEL PNG it also draws
that level's loudness over time.

Usage: mix_report.py SIM GAMEDATA_DIR RULES [--plot LEVEL OUT.png] [--levels L1,L2] [--kinds K1,K2]
       mix_report.py SIM GAMEDATA_DIR RULES --front-back
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import wave
from concurrent.futures import ThreadPoolExecutor

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_mix import report_beacons  # noqa: E402
from check_sounds import (BAND_CENTRES, block_loudness, decode, integrated, kind_of, measure, read_heard,  # noqa: E402
                          read_rules)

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
# The kinds of the rules' relations, as the groups above hear them.
RELATION_GROUPS = {"narration": "narration", "footstep": "footsteps", "beacon": "beacons", "collect": "collect",
                   "atmosphere": "atmosphere", "monster_idle": "monsters", "effect": "effects"}
# A monster is near at this many level units from the player (64 units make a
# metre; its touch reaches 25 to 30): the footsteps and the monster heard then
# are compared.
NEAR = 64


def run(cmd, **kw):
    done = subprocess.run(cmd, check=False, capture_output=True, **kw)
    if done.returncode != 0:
        sys.exit("mix_report: %s failed (exit status %d):\n%s" % (
            " ".join(cmd[:2]), done.returncode, done.stderr.decode(errors="replace").strip()))
    return done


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
    """The render's samples, its rate and the simulator's summary of the run."""
    done = run([sim, level, "--data", data, "--render", wav, "--seed", "1"] + list(extra))
    lines = done.stdout.decode(errors="replace").strip().splitlines()
    summary = json.loads(lines[-1]) if lines else {}
    x, rate = decode(wav)
    return x, rate, summary


def blocks(x, rate):
    return block_loudness(x, rate)


def closest_monster(summary):
    """The nearest any monster came in a render (level units), or None."""
    distances = [d for d in summary.get("nearest_monster") or [] if d is not None]
    return min(distances) if distances else None


def check_relations(relations, loud, near_loud, failures, level):
    """The rules' relations between kinds, on the render's figures; monsters
    are compared with the footsteps heard at the same moments, while near."""
    for upper, lower, least, most in relations:
        gu, gl = RELATION_GROUPS.get(upper), RELATION_GROUPS.get(lower)
        figures = near_loud if "monsters" in (gu, gl) else loud
        if gu not in figures or gl not in figures:
            continue
        gap = figures[gu] - figures[gl]
        ok = least <= gap <= most
        print("  %s over %s%s: %+.1f LU (rule %g to %g)%s" % (
            gu, gl, " when near" if figures is near_loud else "", gap, least, most, "" if ok else "  BREAKS THE RULE"))
        if not ok:
            failures.append("%s: %s over %s %+.1f LU, outside %g to %g" % (level, gu, gl, gap, least, most))


def main():
    args = sys.argv[1:]
    plot = None
    levels_wanted = None
    groups_wanted = None
    only_front_back = "--front-back" in args
    args = [a for a in args if a != "--front-back"]
    if "--plot" in args:
        i = args.index("--plot")
        plot = (args[i + 1], args[i + 2])
        del args[i:i + 3]
    if "--levels" in args:
        i = args.index("--levels")
        levels_wanted = args[i + 1].split(",")
        del args[i:i + 2]
    if "--kinds" in args:
        i = args.index("--kinds")
        groups_wanted = args[i + 1].split(",")
        del args[i:i + 2]
        unknown = [g for g in groups_wanted if g not in GROUPS]
        if unknown:
            sys.exit("mix_report: no kind %s (kinds: %s)" % (", ".join(unknown), ", ".join(GROUPS)))
    if len(args) != 3:
        sys.exit(__doc__)
    sim, gamedata, rules_path = args
    limits, kinds, _ = read_rules(rules_path)
    relations = read_heard(rules_path)
    levels = levels_wanted or sorted(
        n[:-len(".json")] for n in os.listdir(os.path.join(gamedata, "Exports", "The Quorrel")) if n.endswith(".json"))
    work = tempfile.mkdtemp(prefix="quorrel_mix_")
    failures = []
    try:
        sounds = []
        for folder, _, names in os.walk(gamedata):
            sounds += [os.path.relpath(os.path.join(folder, n), gamedata) for n in names
                       if n.lower().endswith(SOUND_TYPES)]
        group_of = {}
        for rel in sounds:
            kind = kind_of(kinds, rel)
            group_of[rel] = next((g for g, ks in GROUPS.items() if kind and kind["name"] in ks), "other")
        if only_front_back:
            front_back(sim, gamedata, sounds, kinds, work, failures)
            return report_failures(failures)
        groups = [g for g in GROUPS if groups_wanted is None or g in groups_wanted]
        print("mix_report: making silent copies of %d sounds" % len(sounds), file=sys.stderr)
        silent = os.path.join(work, "silent")
        with ThreadPoolExecutor(2) as pool:
            list(pool.map(lambda r: silent_copy(os.path.join(gamedata, r), os.path.join(silent, r)), sounds))
        trees = {}
        for group in groups + ["all"]:
            trees[group] = os.path.join(work, "tree_" + group)
            tree(gamedata, silent, (lambda r, g=group: g == "all" or group_of[r] == g), trees[group])
        if "monsters" in groups:
            trees[BESIDE_MONSTERS] = os.path.join(work, "tree_" + BESIDE_MONSTERS)
            tree(gamedata, silent, lambda r: group_of[r] != "monsters", trees[BESIDE_MONSTERS])

        # Loops, from the files themselves.
        print("Where loops wrap: the sample step (of full scale) and the tick (4 to 16 kHz over its own "
              "around the wrap, dB):")
        for rel in sorted(sounds):
            kind = kind_of(kinds, rel)
            if kind and kind["loop"]:
                fig, _ = measure(os.path.join(gamedata, rel), kind, limits)
                print("  %-45s %.3f  %+5.1f dB" % (rel, fig.get("loop_jump", 0.0), fig.get("loop_tick", 0.0)))

        for level in levels:
            print("\n%s" % level)
            loud, near_loud, series = {}, {}, {}
            closest = None
            for group in ["all"] + groups:
                print("mix_report: rendering %s, %s" % (level, group), file=sys.stderr)
                x, rate, summary = render(sim, trees[group], level, os.path.join(work, "%s_%s.wav" % (level, group)),
                                          ["--autopilot"] + (["--beacon-mix"] if group == "all" else []))
                b = blocks(x, rate)
                series[group] = b
                if group == "all":
                    closest = closest_monster(summary)
                    beacons = summary.get("beacons") or []
                if np.max(b) > -70:
                    loud[group] = integrated(b)
            for group in ["all"] + groups:
                if group in loud:
                    print("  %-11s %6.1f LUFS" % (group, loud[group]))
            if closest is not None:
                print("  the nearest a monster came: %.0f units" % closest)
                if "monsters" in trees and "footsteps" in trees:
                    near_loud = near_scene(sim, trees, level, work)
                    print("  a monster %g units away (a scene of the level's own sounds): monsters %s, footsteps %s" % (
                        NEAR, fmt_lufs(near_loud.get("monsters")), fmt_lufs(near_loud.get("footsteps"))))
                if BESIDE_MONSTERS in trees:
                    heard_in_time(sim, trees, level, work, limits, failures)
            if "beacons" in loud and "footsteps" in loud:
                both = (series["beacons"] > -70) & (series["footsteps"] > -70)
                share = float(np.mean(series["beacons"][both] > series["footsteps"][both])) if both.any() else 0.0
                print("  beacons louder than footsteps %.0f %% of the time both sound" % (100 * share))
            if "beacons" in groups:
                report_beacons(beacons, limits, failures, level)
            check_relations(relations, loud, near_loud, failures, level)
            if plot and plot[0] == level:
                draw(series, rate_blocks=10.0, out=plot[1], level=level, work=work)

        front_back(sim, trees.get("all"), sounds, kinds, work, failures)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report_failures(failures)


MARGIN_BLOCK = 0.4


def band_levels(part):
    """Third-octave band energies (dB) of a stretch of both ears together."""
    spectrum = (np.abs(np.fft.rfft(part)) ** 2).sum(axis=0)
    freqs = np.fft.rfftfreq(part.shape[1], 1.0 / 44100)
    return np.array([10 * np.log10(max(float(spectrum[(freqs >= c / 2 ** (1 / 6)) & (freqs < c * 2 ** (1 / 6))].sum()),
                                       1e-20)) for c in BAND_CENTRES])


NEAR_SCENE = "mix_near"
NEAR_WALK = "0.5 turn -1.5707963\n" + "".join(
    "%.2f foot %s\n" % (1.0 + 0.55 * k, "LR"[k % 2]) for k in range(12))
NEAR_FROM, NEAR_LIMIT = 1.0, 8.0


def level_objects(trees, level):
    """A level's objects, each one's properties (by id of the object) and its
    Room's floor properties without the triggers, for a scene of its own."""
    with open(os.path.join(trees["all"], "Exports", "The Quorrel", level + ".json"), encoding="utf-8") as f:
        doc = json.load(f)
    objects = [o for layer in doc.get("layers", []) for o in layer.get("objects", [])]
    props = {id(o): {p["name"]: str(p.get("value", "")) for p in o.get("properties", [])} for o in objects}
    room = next(o for o in objects if o.get("type") == "Room")
    floor = {k: v for k, v in props[id(room)].items() if not k.startswith("On") and k != "inactivitySounds"}
    return objects, props, floor


def near_scene(sim, trees, level, work):
    """The level's monsters and footsteps heard while a monster is near: every
    monster of the level, standing still with its own sounds and settings,
    NEAR units ahead of a player on the level's floor, who turns aside and
    walks a few steps across. Returns the loudness of each of the two kinds."""
    objects, props, floor = level_objects(trees, level)
    monsters = [props[id(o)] for o in objects if o.get("type") == "Monster" and props[id(o)].get("defaultSound")]
    placed = [scene_object(1, "Room", "room", 0, 0, floor, 400, 600),
              scene_object(2, "Player", "player", 200, 560, {"startAngle": "90"})]
    for i, m in enumerate(monsters):
        still = {k: v for k, v in m.items() if not k.startswith("On")}
        still.update({"active": "true", "speed": "0", "walkingSpeed": "0", "chaseSpeed": "0"})
        placed.append(scene_object(3 + i, "Monster", "monster%d" % i, 200, 560 - NEAR, still))
    with open(os.path.join(work, "near.txt"), "w", encoding="utf-8") as f:
        f.write(NEAR_WALK)
    out = {}
    for group in ("monsters", "footsteps"):
        data = trees[group]
        with open(os.path.join(data, "Exports", "The Quorrel", NEAR_SCENE + ".json"), "w", encoding="utf-8") as f:
            json.dump(scene_doc(placed), f)
        with open(os.path.join(data, "meta", "S3DPlayListModel", NEAR_SCENE + ".S3DPlayListModel#0.sexp"), "w",
                  encoding="utf-8") as f:
            f.write("(playlist (name %s) (repeat none) (playlist (name %s.S3DPlayListModel#0)))\n" % (NEAR_SCENE, level))
        x, rate, _ = render(sim, data, NEAR_SCENE, os.path.join(work, "near.wav"),
                            ["--input", os.path.join(work, "near.txt"), "--limit", str(NEAR_LIMIT)])
        b = blocks(x[:, int(NEAR_FROM * rate):int(NEAR_LIMIT * rate)], rate)
        if np.max(b) > -70:
            out[group] = integrated(b)
    return out


# A monster heard in time: the player walks straight at it from far off, at
# the steady tempo, with the level's atmospheres sounding where they stand.
BESIDE_MONSTERS = "beside_monsters"
TIME_SCENE = "mix_heard_in_time"
TIME_START = 460          # map units between the player and the monster at first
TIME_STEP_GAP = 0.55      # the automatic players' steady tempo
TIME_LIMIT = 60.0
TIME_TARGET = "mix_no_such_sound"


def heard_in_time(sim, trees, level, work, limits, failures):
    """Each monster of the level, standing still with its own sounds, is
    walked straight at from TIME_START units off; from the block on which it
    stays beacon_margin_db clear of everything else in its strongest band,
    how long it would take to reach the player if it came at its chase speed
    while the player kept walking. The rule: at least monster_heard_s. The
    atmospheres are ducked as in play, where a beacon is the target."""
    objects, props, floor = level_objects(trees, level)
    start = next((props[id(o)] for o in objects if o.get("type") == "Player"), {})
    atmospheres = [o for o in objects if o.get("type") == "Sound" and props[id(o)].get("looping", "").lower() in
                   ("true", "yes", "1") and props[id(o)].get("active", "").lower() in ("true", "yes", "1")]
    monsters = [o for o in objects if o.get("type") == "Monster" and props[id(o)].get("defaultSound")]
    least, within = limits.get("beacon_margin_db", 3.0), limits.get("monster_heard_s")
    steps = int(TIME_LIMIT / TIME_STEP_GAP)
    with open(os.path.join(work, "approach.txt"), "w", encoding="utf-8") as f:
        f.write("".join("%.2f foot %s\n" % (1.0 + TIME_STEP_GAP * k, "LR"[k % 2]) for k in range(steps)))
    for m in monsters:
        mp = props[id(m)]
        still = {k: v for k, v in mp.items() if not k.startswith("On")}
        still.update({"active": "true", "speed": "0", "walkingSpeed": "0", "chaseSpeed": "0"})
        placed = [scene_object(1, "Room", "room", 0, 0, floor, 400, 600),
                  scene_object(2, "Player", "player", 200, 560,
                               {"startAngle": "90", **({"pixelsPerStep": start["pixelsPerStep"]}
                                                       if "pixelsPerStep" in start else {})}),
                  scene_object(3, "Monster", "monster", 200, 560 - TIME_START, still)]
        for i, a in enumerate(atmospheres):
            keep = {k: v for k, v in props[id(a)].items() if not k.startswith("On")}
            placed.append(scene_object(4 + i, "Sound", "atmosphere%d" % i, a["x"], a["y"], keep))
        # In play a beacon is nearly always the target, and the atmospheres
        # are ducked for it: a beacon the bank lacks keeps them so, silently.
        placed.append(scene_object(4 + len(atmospheres), "Collectible", "target", 20, 20,
                                   {"active": "true", "loopSound": TIME_TARGET}))
        heard = {}
        for group in ("monsters", BESIDE_MONSTERS):
            data = trees[group]
            with open(os.path.join(data, "Exports", "The Quorrel", TIME_SCENE + ".json"), "w", encoding="utf-8") as f:
                json.dump(scene_doc(placed), f)
            with open(os.path.join(data, "meta", "S3DPlayListModel", TIME_SCENE + ".S3DPlayListModel#0.sexp"), "w",
                      encoding="utf-8") as f:
                f.write("(playlist (name %s) (repeat none) (playlist (name %s.S3DPlayListModel#0)))\n" % (
                    TIME_SCENE, level))
            heard[group] = render(sim, data, TIME_SCENE, os.path.join(work, "approach_%s.wav" % group),
                                  ["--input", os.path.join(work, "approach.txt"), "--limit", str(TIME_LIMIT)])
        x, rate, summary = heard["monsters"]
        rest = heard[BESIDE_MONSTERS][0]
        distance = [d for d in summary.get("nearest_monster") or []]
        radius = float(mp.get("collideRadius") or 20)
        chase = float(mp.get("chaseSpeed") or 15)
        walked = [(i / 10.0, d) for i, d in enumerate(distance) if d is not None and i / 10.0 >= 1.0]
        if len(walked) < 2 or walked[0][1] - walked[-1][1] <= 0:
            continue
        speed = (walked[0][1] - walked[-1][1]) / (walked[-1][0] - walked[0][0])
        n = int(MARGIN_BLOCK * rate)
        margins, reach = [], []
        for k in range(int(min(x.shape[1], rest.shape[1]) / n)):
            d = distance[min(len(distance) - 1, int(k * MARGIN_BLOCK * 10))]
            if d is None or d <= radius:
                break
            b, r = band_levels(x[:, k * n:(k + 1) * n]), band_levels(rest[:, k * n:(k + 1) * n])
            i = int(np.argmax(b))
            margins.append(float(b[i] - r[i]))
            reach.append((d - radius) / (speed + chase))
        clear = next((k for k in range(len(margins)) if all(m >= least for m in margins[k:])), None)
        ahead = reach[clear] if clear is not None else 0.0
        ok = within is None or ahead >= within
        print("  monster %-14s walked at from %d units: stands %g dB clear in its strongest band %.1f s before it "
              "could reach the player (chasing at %g, the player walking at %.1f units/s)%s" % (
                  m.get("name"), TIME_START, least, ahead, chase, speed, "" if ok else "  BREAKS THE RULE"))
        if not ok:
            failures.append("%s: monster %s stands out only %.1f s before it could reach the player, under %g s" % (
                level, m.get("name"), ahead, within))


def fmt_lufs(value):
    return "silent" if value is None else "%.1f LUFS" % value


def report_failures(failures):
    if failures:
        print("\nmix_report: the mix breaks the rules of the sound rules file:", file=sys.stderr)
        for f in failures:
            print("  " + f, file=sys.stderr)
        return 1
    return 0


# A scene made for one question: the player stands still, a sound loops at a
# beacon's usual distance straight ahead, and the player turns round.
SCENE = "mix_front_back"
SCENE_DISTANCE = 120
TURN_AT = 4.0
SCENE_LIMIT = 7.6
REFERENCE_NOISE = "mix_reference_noise"
# The band where the head and ears tell front from back, and how much brighter
# than from behind a broadband sound must come from ahead for the scene to be
# trusted at all.
FRONT_BACK_BAND = (8000, 16000)
REFERENCE_LEAST_DB = 3.0


def scene_object(i, kind, name, x, y, props, width=0, height=0):
    """One object of a Tiled map, at map coordinates (y grows south)."""
    return {"id": i, "name": name, "type": kind, "x": x, "y": y, "width": width, "height": height,
            "rotation": 0, "visible": True,
            "properties": [{"name": k, "type": "string", "value": v} for k, v in props.items()]}


def scene_doc(objects):
    return {"type": "map", "orientation": "orthogonal", "width": 400, "height": 600, "tilewidth": 1,
            "tileheight": 1, "infinite": False,
            "layers": [{"type": "objectgroup", "name": "Objects", "id": 1, "visible": True, "opacity": 1,
                        "x": 0, "y": 0, "draworder": "topdown", "objects": objects}]}


def scene_map(sound):
    """A 400 by 600 room, the player at (0, -260) facing north and a beacon
    SCENE_DISTANCE units ahead that loops `sound` from the start."""
    return scene_doc([scene_object(1, "Room", "room", 0, 0, {}, 400, 600),
                      scene_object(2, "Player", "player", 200, 560, {"startAngle": "90"}),
                      scene_object(3, "Collectible", "beacon", 200, 560 - SCENE_DISTANCE,
                                   {"active": "true", "loopSound": sound, "collideRadius": "10"})])


def front_back(sim, data, sounds, kinds, work, failures):
    """Every beacon sound, and a broadband noise as the known case, heard from
    SCENE_DISTANCE units ahead and then from behind; the difference per band."""
    scene = os.path.join(work, "scene")
    shutil.rmtree(scene, ignore_errors=True)
    beacons = sorted(r for r in sounds if (kind_of(kinds, r) or {}).get("name") == "beacon")
    noise_dir = os.path.join(scene, "quorrel_sounds", "effects")
    os.makedirs(noise_dir)
    noise = np.random.default_rng(1).standard_normal(44100) * 0.05
    write_wav(os.path.join(noise_dir, REFERENCE_NOISE + ".wav"), noise, 44100)
    tree(data, data, lambda r: True, scene)
    with open(os.path.join(work, "turn.txt"), "w", encoding="utf-8") as f:
        f.write("%g turn 3.14159265\n" % TURN_AT)
    cases = [(REFERENCE_NOISE, "quorrel_sounds/effects", "wav")] + [
        (os.path.splitext(os.path.basename(r))[0], os.path.dirname(r), os.path.splitext(r)[1][1:]) for r in beacons]
    print("\nA sound %d units straight ahead against straight behind (dB, front over back):" % SCENE_DISTANCE)
    print("  %-28s %9s %12s %13s" % ("sound", "all", "4 to 16 kHz", "8 to 16 kHz"))
    for name, folder, ext in cases:
        lists = os.path.join(scene, "meta", "S3DPlayListModel")
        with open(os.path.join(lists, SCENE + ".S3DPlayListModel#0.sexp"), "w", encoding="utf-8") as f:
            f.write("(playlist (name %s) (repeat none)\n  (sound (spatialized true)\n"
                    "    (bundle (path %s) (name %s) (extension %s))))\n" % (SCENE, folder, name, ext))
        with open(os.path.join(scene, "Exports", "The Quorrel", SCENE + ".json"), "w", encoding="utf-8") as f:
            json.dump(scene_map(name), f)
        x, rate, _ = render(sim, scene, SCENE, os.path.join(work, "scene.wav"),
                            ["--input", os.path.join(work, "turn.txt"), "--limit", str(SCENE_LIMIT)])
        period = decode(os.path.join(scene, folder, name + "." + ext))[0].shape[1] / rate
        span = max(1, int(2.8 // period)) * period   # whole loops, so both halves hear the same sound
        front = x[:, int(1.0 * rate):int((1.0 + span) * rate)]
        back = x[:, int((TURN_AT + 0.4) * rate):int((TURN_AT + 0.4 + span) * rate)]
        diffs = [band_db(front, rate, lo, hi) - band_db(back, rate, lo, hi)
                 for lo, hi in ((0, rate / 2), (4000, 16000), FRONT_BACK_BAND)]
        label = name + (" (known case)" if name == REFERENCE_NOISE else "")
        print("  %-28s %+9.1f %+12.1f %+13.1f" % ((label,) + tuple(diffs)))
        if name == REFERENCE_NOISE and diffs[2] < REFERENCE_LEAST_DB:
            failures.append("broadband noise is only %+.1f dB brighter ahead than behind (%d to %d Hz): the "
                            "scene does not measure front and back" % ((diffs[2],) + FRONT_BACK_BAND))


def band_db(part, rate, lo, hi):
    spectrum = np.abs(np.fft.rfft(part)) ** 2
    freqs = np.fft.rfftfreq(part.shape[1], 1.0 / rate)
    return 10 * np.log10(max(float(spectrum[:, (freqs >= lo) & (freqs < hi)].sum()), 1e-20))


def write_wav(path, samples, rate):
    pcm = np.clip(np.round(samples * 32767), -32767, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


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
    sys.exit(main())
