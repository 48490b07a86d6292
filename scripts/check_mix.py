#!/usr/bin/python3
"""Holds every level's beacons to the sound rules' margin, as the player hears them.

Each level is played by the automatic player (seeds 1 to 3: each run starts
the beacons at other moments of the player's walk) through the game's own
audio engine (quorrel-sim --render --beacon-mix), which renders the same run
again hearing only the beacons, only the player's own steps and collect
sounds, and only the rest. A beacon keeps the rules when, in its strongest
third-octave band,
  - as its loop starts (the first 0.4 s), it stands beacon_margin_db over
    everything else the player hears, their own steps included; and
  - while it is the target (every whole 0.4 s block in which it loops
    unreached and no line is spoken), it stands beacon_margin_db over
    everything but the player's own footsteps and collect sounds in at least
    beacon_target_share per cent of the blocks.
The player's own steps and the chime of what they just took come from their
own doing, at a rhythm they know, and the beacon is heard between them; a line
is listened to (the game holds a new beacon back for one too). What the
player cannot hear through is another source: an atmosphere, a loop, an
effect, a monster.

Each broken rule names the level, the beacon and the figure, and makes the
exit status 1; --report also prints a line for every beacon.

Usage: check_mix.py SIM GAMEDATA_DIR RULES [--hrtf DIR] [--report] [LEVEL...]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_sounds import read_rules  # noqa: E402

# Runs played at once: each is one thread of the simulator.
JOBS = 4
SEEDS = (1, 2, 3)


def levels_of(gamedata):
    folder = os.path.join(gamedata, "Exports", "The Quorrel")
    return sorted(n[:-len(".json")] for n in os.listdir(folder) if n.endswith(".json"))


def beacon_mix(sim, gamedata, level, work, hrtf=None, seed=1):
    """The simulator's summary of one autopilot run with its beacons measured."""
    wav = os.path.join(work, "%s_%d.wav" % (level, seed))
    cmd = [sim, level, "--data", gamedata, "--autopilot", "--seed", str(seed), "--beacon-mix",
           "--render", wav] + (["--hrtf", hrtf] if hrtf else [])
    done = subprocess.run(cmd, check=False, capture_output=True)
    if os.path.exists(wav):
        os.remove(wav)
    lines = done.stdout.decode(errors="replace").strip().splitlines()
    # Exit status 1 is a lost run, whose beacons are measured all the same.
    if done.returncode not in (0, 1) or not lines:
        sys.exit("check_mix: %s failed on %s (exit status %d):\n%s" % (
            os.path.basename(sim), level, done.returncode, done.stderr.decode(errors="replace").strip()))
    return json.loads(lines[-1])


def report_beacons(beacons, limits, failures, level, show=True):
    """Every measured beacon of one run against the rules (a line each when
    `show`); broken ones are added to `failures`, one sentence each."""
    least = limits.get("beacon_margin_db")
    share_least = limits.get("beacon_target_share")
    for b in beacons:
        blocks = b.get("while_target_db") or []
        clear = least if least is not None else b.get("clear_db", 3.0)
        share = 100.0 * sum(m >= clear for m in blocks) / len(blocks) if blocks else 100.0
        start_ok = least is None or b["at_start_db"] >= least
        share_ok = share_least is None or share >= share_least
        if show:
            print("  beacon %-16s from %6.1f s: %+5.1f dB over everything else in its strongest band as it "
                  "starts, clear by %g dB in %3.0f %% of %d blocks of 0.4 s while the target (%d under a line)%s" % (
                      b["agent"], b["start"], b["at_start_db"], clear, share, len(blocks),
                      b.get("blocks_under_lines", 0), "" if start_ok and share_ok else "  BREAKS THE RULE"))
        if not start_ok:
            failures.append("%s: beacon %s starts %+.1f dB over everything else in its strongest band, under "
                            "beacon_margin_db %g" % (level, b["agent"], b["at_start_db"], least))
        if not share_ok:
            failures.append("%s: beacon %s is %g dB clear of all but the player's own sounds in only %.0f %% of "
                            "the 0.4 s blocks while it is the target, under beacon_target_share %g %%" % (
                                level, b["agent"], clear, share, share_least))


def main():
    args = sys.argv[1:]
    hrtf = None
    show = "--report" in args
    args = [a for a in args if a != "--report"]
    if "--hrtf" in args:
        i = args.index("--hrtf")
        hrtf = args[i + 1]
        del args[i:i + 2]
    if len(args) < 3:
        sys.exit(__doc__)
    sim, gamedata, rules_path = args[:3]
    limits, _, _ = read_rules(rules_path)
    levels = args[3:] or levels_of(gamedata)
    plays = [(level, seed) for level in levels for seed in SEEDS]
    work = tempfile.mkdtemp(prefix="quorrel_check_mix_")
    try:
        with ThreadPoolExecutor(JOBS) as pool:
            runs = list(pool.map(lambda p: beacon_mix(sim, gamedata, p[0], work, hrtf, p[1]), plays))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    failures = []
    for (level, seed), summary in zip(plays, runs):
        if show:
            print("check_mix: %s, seed %d" % (level, seed))
        report_beacons(summary.get("beacons") or [], limits, failures, "%s (seed %d)" % (level, seed), show)
    if failures:
        print("check_mix: the beacons break the rules of %s:" % rules_path, file=sys.stderr)
        for f in failures:
            print("  " + f, file=sys.stderr)
        return 1
    print("check_mix: the beacons of %d level(s) in %s, played with seeds %s, keep the rules of %s" % (
        len(levels), gamedata, ", ".join(map(str, SEEDS)), rules_path))
    return 0


if __name__ == "__main__":
    sys.exit(main())
