#!/usr/bin/python3
"""Plans the sounds of the sample game from the recipes and recordings under content/.

For every sound the recipes describe it knows the exact commands that make it
(espeak-ng for narration, sox for effects and footsteps, gamedata_level.py to
set its loudness from its kind in content/sound_rules.tsv and clean its low
end and loop point, ffmpeg for the AAC encoding). Every recording under content/recordings/ (WAV, FLAC, AAC, Ogg or
MP3, laid out as the game data is) is converted to an AAC .m4a at the same
place in the game data. A sound whose file exists and whose recorded recipe is unchanged is
up to date; for each other one a small shell job is written, so that the caller
can run the jobs in parallel. The list of every expected sound file is written
too, so that files no recipe makes any more can be removed.

Every recording to be converted is checked first: one that cannot be read,
holds no sound, is cut short of what its header promises, is recorded below
44.1 kHz, or has more than one channel where a playlist places it in the room
is named with a sentence on standard error, and nothing is planned (exit 3).

A content folder need not have every recipe file: a missing one makes no
sounds. RULES is the sound rules file and INTERFACE the interface sounds'
recipes (by default the content folder's own sound_rules.tsv and
sounds/interface.tsv).

Usage: gamedata_sounds.py CONTENT_DIR GAMEDATA_DIR STAMP_DIR JOBS_DIR [RULES [INTERFACE]]
"""
import hashlib
import json
import os
import shlex
import subprocess
import sys
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_sounds import heard_offset, kind_of, playlist_gains, read_rules  # noqa: E402

# Everything at 44.1 kHz and at bit rates that keep the band up to 16 kHz and
# beyond: the HRTF's front/back cues live there.
SYNTH_RATE = 44100
GAME_RATE = 44100
RECORDED_RATE = 44100
AAC_RATE = {"narration": "64k", "effect": "96k", "recording": "128k"}
AAC_CUTOFF = "18000"
LEVEL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gamedata_level.py")
LOOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gamedata_loop.py")


def digest_of(*paths):
    h = hashlib.sha1()
    for path in paths:
        with open(path, "rb") as f:
            h.update(f.read())
    return h.hexdigest()


# A changed leveller or measurement makes every levelled sound again.
LEVEL_DIGEST = digest_of(LEVEL, os.path.join(os.path.dirname(LEVEL), "check_sounds.py"))
ENCODE = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"]
RECORDING_TYPES = {".wav", ".flac", ".m4a", ".aac", ".ogg", ".mp3"}


def encode_out(kind):
    """ffmpeg output options of one kind of sound: mono for what we synthesise,
    the recording's own channels for a recording."""
    channels = [] if kind == "recording" else ["-ac", "1"]
    rate = RECORDED_RATE if kind == "recording" else GAME_RATE
    return (["-map_metadata", "-1", "-fflags", "+bitexact", "-flags:a", "+bitexact", "-c:a", "aac",
             "-cutoff", AAC_CUTOFF] + channels + ["-ar", str(rate)])

# An AAC stream decodes to whole frames of 1024 samples: a clip of any other
# length comes back with silence after it, which the game would hear as a gap
# in every loop and as a line that ends later than its container says. Every
# clip is therefore cut to whole frames before it is encoded.
AAC_FRAME = 1024
WHOLE_FRAMES = ('n=$(soxi -s @OUT@); k=$(( n / %d * %d )); '
                'if [ "$k" -eq 0 ]; then sox @OUT@ @OUT@.cut.wav pad 0 $(( %d - n ))s; '
                'else sox @OUT@ @OUT@.cut.wav trim 0 "${k}s"; fi; mv @OUT@.cut.wav @OUT@') % ((AAC_FRAME,) * 3)

# A loop is encoded as the circle it plays as (gamedata_loop.py): its clip
# gains a frame of its own either side, and the encoded file's edit drops them.
LOOP_DIGEST = digest_of(LOOP)
WRAP_LOOP = " ".join(shlex.quote(w) for w in ["/usr/bin/python3", LOOP, "wrap"]) + " @OUT@  # looper " + LOOP_DIGEST


def edit_loop(m4a, wav):
    return " ".join(shlex.quote(w) for w in ["/usr/bin/python3", LOOP, "edit"]) + " %s %s" % (m4a, wav)


TAKES = {"a": (1.0, 1.0), "b": (0.88, 1.1), "c": (1.14, 0.9)}   # frequency and length factors
FEET = {"L": 1.0, "R": 0.94}
SPEEDS = {"s1": (1.0, 0.0), "s3": (0.75, 3.0)}                   # length factor, extra loudness in dB


def rows(path):
    """Tab-separated rows of a recipe file, comments and blank lines left out;
    none when the content folder has no such file."""
    if not os.path.exists(path):
        return
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            yield number, line.split("\t")


def q(words):
    return " ".join(shlex.quote(str(w)) for w in words)


# sox effects that may follow the synth effect in a recipe
EFFECTS = {"bandpass", "bend", "delay", "fade", "gain", "highpass", "lowpass", "norm", "pad", "rate", "remix",
           "repeat", "reverb", "sinc", "tremolo", "vol"}
HEADROOM = ["gain", "-15"]   # synthesised noise is at full scale: leave room for filters and the mix-down


class Rules:
    """The sound rules and the playlists' gains: every made sound is levelled to
    the middle of its kind's loudness window, as the player will hear it."""

    def __init__(self, content, path):
        self.path = path
        self.limits, self.kinds, _ = read_rules(self.path)
        self.gains = playlist_gains(os.path.join(content, "playlists"))

    def level_command(self, rel, offset=0.0):
        """The command that finishes @OUT@ in place: subsonic filter, loop closing, loudness."""
        kind = kind_of(self.kinds, rel)
        if kind is None:
            sys.exit("%s: no kind in %s matches %s" % (self.path, "sound_rules.tsv", rel))
        target = (kind["min"] + kind["max"]) / 2 + offset - heard_offset(kind, self.gains, rel)
        return q(["/usr/bin/python3", LEVEL]) + " @OUT@ @OUT@.level.wav " + q([
            "%.2f" % target, kind["measure"], "loop" if kind["loop"] else "once", "%g" % self.limits["subsonic_hz"],
            "%g" % self.limits["true_peak_dbtp"]]) + " && mv @OUT@.level.wav @OUT@  # leveller " + LEVEL_DIGEST


def synth_command(tones, effects, wav, rate=None):
    """Command that synthesises one mono clip; its level is set afterwards from the rules."""
    words = shlex.split(effects)
    if not words or words[0] != "synth":
        sys.exit("a recipe must begin with the synth effect: %s" % effects)
    cut = next((i for i, w in enumerate(words) if i > 0 and w in EFFECTS), len(words))
    words = words[:cut] + HEADROOM + words[cut:] + (["rate", rate] if rate else [])
    return " ".join([q(["sox", "-R", "-r", SYNTH_RATE, "-c", tones, "-n", "-c", "1", "-b", "16"]), wav, q(words)])


def fmt(x):
    return ("%.4f" % x).rstrip("0").rstrip(".")


def footstep_recipes(path):
    for number, cols in rows(path):
        if len(cols) != 6:
            sys.exit("%s:%d: want 6 columns, found %d" % (path, number, len(cols)))
        floor, noise, filt, base, length, gain = cols
        base, length, gain = float(base), float(length), float(gain)
        folder = "quorrel_sounds/footsteps/" + floor
        for speed, (speed_len, speed_gain) in SPEEDS.items():
            for foot, foot_f in FEET.items():
                for take, (take_f, take_len) in TAKES.items():
                    d = length * speed_len * take_len
                    f = base * take_f * foot_f
                    effects = "synth %s %s %s fade q 0.003 %s %s norm -3" % (
                        fmt(d), noise, filt.replace("{f}", fmt(f)), fmt(d), fmt(d * 0.8))
                    yield ("foot_%s_%s_%s_%s" % (floor, speed, foot, take), folder, "1", effects,
                           gain + speed_gain - 1.5)
        yield ("foot_%s_shuffle" % floor, folder, "1", "synth 0.35 %s %s fade q 0.05 0.35 0.2 tremolo 5 60 norm -3" % (
            noise, filt.replace("{f}", fmt(base * 0.8))), gain)
        yield ("trip_%s" % floor, folder, "2", "synth 0.7 %s sine 110-70 %s fade q 0.002 0.7 0.5 norm -3" % (
            noise, filt.replace("{f}", fmt(base * 0.6))), 0.0)


def plan(content, rules_path, interface_path):
    """Every sound as (relative output path, encoding kind or None for a WAV, commands).

    The commands write the sound's uncompressed clip to the file named by the
    placeholder @OUT@; a sound of kind None is that clip itself."""
    out = []
    rules = Rules(content, rules_path)
    for number, cols in rows(os.path.join(content, "narration", "lines.tsv")):
        if len(cols) != 5:
            sys.exit("lines.tsv:%d: want 5 columns, found %d" % (number, len(cols)))
        name, folder, voice, wpm, text = cols
        rel = folder + "/" + name + ".m4a"
        cmds = ["printf %s " + shlex.quote(text) + " > @OUT@.txt",
                "espeak-ng -v " + shlex.quote(voice) + " -s " + shlex.quote(wpm) + " -f @OUT@.txt -w @OUT@.voice.wav",
                "sox -R @OUT@.voice.wav -b 16 @OUT@ gain -3 rate %d norm -3 pad 0.15 0.25" % GAME_RATE,
                rules.level_command(rel)]
        out.append((rel, "narration", cmds + [WHOLE_FRAMES]))
    effects = list(rows(os.path.join(content, "sounds", "effects.tsv")))
    for number, cols in effects:
        if len(cols) != 4:
            sys.exit("effects.tsv:%d: want 4 columns, found %d" % (number, len(cols)))
    for name, folder, tones, fx, offset in [tuple(c) + (0.0,) for _, c in effects] + list(
            footstep_recipes(os.path.join(content, "sounds", "footsteps.tsv"))):
        rel = folder + "/" + name + ".m4a"
        out.append((rel, "effect", [synth_command(tones, fx, "@OUT@"), rules.level_command(rel, offset), WHOLE_FRAMES]))
    out += [r[:3] for r in recordings(content)]
    for number, cols in rows(interface_path):
        if len(cols) != 3:
            sys.exit("interface.tsv:%d: want 3 columns, found %d" % (number, len(cols)))
        rel, tones, fx = cols
        out.append((rel, None, [synth_command(tones, fx, "@OUT@"), rules.level_command(rel)]))
    out = [(rel, kind, cmds + [WRAP_LOOP] if kind and (kind_of(rules.kinds, rel) or {}).get("loop") else cmds)
           for rel, kind, cmds in out]
    seen = set()
    for rel, _, _ in out:
        if rel in seen:
            sys.exit("two recipes make %s" % rel)
        seen.add(rel)
    return out


def recordings(content):
    """The maker's recordings, each decoded to a WAV clip cut to whole AAC frames.
    The recipe names the file's digest, so a recording replaced by another is
    converted again."""
    top = os.path.join(content, "recordings")
    out = []
    for folder, _, files in sorted(os.walk(top)):
        for name in sorted(files):
            stem, ext = os.path.splitext(name)
            if name.startswith(".") or name.lower() == "readme.md":
                continue
            src = os.path.join(folder, name)
            if ext.lower() not in RECORDING_TYPES:
                sys.exit("%s: not a recording this build converts (%s)" % (src, ", ".join(sorted(RECORDING_TYPES))))
            with open(src, "rb") as f:
                digest = hashlib.sha1(f.read()).hexdigest()
            rel = os.path.relpath(os.path.join(folder, stem), top).replace(os.sep, "/") + ".m4a"
            decode = (q(ENCODE + ["-i", src, "-vn", "-ar", str(RECORDED_RATE), "-c:a", "pcm_s16le", "-f", "wav"])
                      + " @OUT@  # recording %s" % digest)
            out.append((rel, "recording", [decode, WHOLE_FRAMES], src))
    return out


# A recording may end this much short of what its header says before it
# counts as cut short: encoders round their lengths.
SHORT_BY = 0.05


def probe(src):
    """(sample rate, channels, seconds the header promises or None), or the reader's complaint."""
    run = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                          "stream=sample_rate,channels,duration:format=duration", "-of", "json", src],
                         capture_output=True, text=True)
    if run.returncode != 0:
        lines = [line for line in run.stderr.splitlines() if line.strip()]
        return lines[-1] if lines else "ffprobe could not read it"
    info = json.loads(run.stdout or "{}")
    streams = info.get("streams") or []
    if not streams:
        return "there is no sound in it"
    stream = streams[0]
    promised = stream.get("duration") or (info.get("format") or {}).get("duration")
    if src.lower().endswith(".wav"):
        # ffprobe measures a WAV by its size; its header says what it should hold.
        try:
            with wave.open(src, "rb") as w:
                promised = w.getnframes() / float(w.getframerate())
        except (wave.Error, EOFError, ZeroDivisionError):
            pass
    try:
        promised = float(promised) if promised is not None else None
    except ValueError:
        promised = None
    return int(stream.get("sample_rate") or 0), int(stream.get("channels") or 0), promised


def decoded_seconds(src):
    """How much sound decodes from the file, counted in samples at 8 kHz."""
    run = subprocess.run(ENCODE[:-1] + ["-i", src, "-vn", "-ac", "1", "-ar", "8000", "-f", "s16le", "-"],
                         capture_output=True)
    return len(run.stdout) / 2 / 8000.0, run.stderr.decode("utf-8", "replace").strip()


def recording_problems(src, rel, placed):
    """One sentence for each way the recording is not what the game needs."""
    found = probe(src)
    if isinstance(found, str):
        return ["%s cannot be read as sound (%s)" % (src, found)]
    rate, channels, promised = found
    problems = []
    seconds, complaint = decoded_seconds(src)
    if seconds == 0:
        problems.append("%s holds no sound%s" % (src, " (%s)" % complaint.splitlines()[-1] if complaint else ""))
    elif promised is not None and seconds < promised - SHORT_BY:
        problems.append("%s is cut short: its header promises %.2f s, but only %.2f s of sound are in it"
                        % (src, promised, seconds))
    if 0 < rate < RECORDED_RATE:
        problems.append("%s is recorded at %d Hz; the game plays %d Hz, so nothing above %.1f kHz is in it: "
                        "record it at 44.1 kHz or more" % (src, rate, RECORDED_RATE, rate / 2000.0))
    if channels > 1 and placed:
        problems.append("%s has %d channels, but a playlist places it in the room (spatialized true), where the "
                        "game folds it to one: record it in mono" % (src, channels))
    return problems


BATCH = 24   # sounds per job: one ffmpeg process encodes a whole batch


def job_script(batch, gamedata, stamps, failed):
    """A shell job that makes a batch of sounds and records their recipes. A
    sound whose commands fail is left out and named, with the last line its
    tools wrote, in the file `failed`; the others are made all the same."""
    lines = ["set -uo pipefail", "TMP=$(mktemp -d)", "trap 'rm -rf \"$TMP\"' EXIT", "inputs=() outputs=() made=()",
             "names=(%s)" % q([rel for rel, _, _, _, _ in batch])]
    for i, (rel, kind, cmds, recipe, stamp) in enumerate(batch):
        wav = '"$TMP/%d.wav"' % i
        steps = [c.replace("@OUT@.txt", '"$TMP/%d.txt"' % i).replace("@OUT@.voice.wav", '"$TMP/%d.voice.wav"' % i)
                 .replace("@OUT@.cut.wav", '"$TMP/%d.cut.wav"' % i)
                 .replace("@OUT@.level.wav", '"$TMP/%d.level.wav"' % i).replace("@OUT@", wav) for c in cmds]
        # Its own shell, as errexit does not hold inside an if's condition.
        lines.append("cat > \"$TMP/%d.sh\" <<'QUORREL_STEPS'\nset -euo pipefail\n%s\nQUORREL_STEPS" % (i, "\n".join(steps)))
        lines.append('if TMP="$TMP" bash "$TMP/%d.sh" 2>"$TMP/%d.err"; then' % (i, i))
        if kind:
            lines.append('  inputs+=(-i %s); outputs+=(-map "$(( ${#inputs[@]} / 2 - 1 )):a" %s -b:a %s -f ipod "$TMP/%d.m4a")'
                         % (wav, q(encode_out(kind)), AAC_RATE[kind], i))
        lines.append("  made+=(%d)" % i)
        lines.append("else")
        lines.append('  printf "%%s\\t%%s\\n" %s "$(grep -v "^[[:space:]]*$" "$TMP/%d.err" | tail -n 1)" >> %s'
                     % (shlex.quote(rel), i, shlex.quote(failed)))
        lines.append("fi")
    lines.append('if [ ${#inputs[@]} -gt 0 ] && ! %s "${inputs[@]}" "${outputs[@]}" 2>"$TMP/encode.err"; then'
                 % " ".join(ENCODE))
    lines.append('  for i in "${made[@]}"; do printf "%%s\\t%%s\\n" "${names[$i]}" "$(tail -n 1 "$TMP/encode.err")" >> %s; done'
                 % shlex.quote(failed))
    lines.append("  exit 1")
    lines.append("fi")
    for i, (rel, kind, cmds, _, _) in enumerate(batch):
        if kind and WRAP_LOOP in cmds:
            lines += ['if [[ " ${made[*]} " == *" %d "* ]] && ! %s 2>"$TMP/%d.err"; then' % (
                          i, edit_loop('"$TMP/%d.m4a"' % i, '"$TMP/%d.wav"' % i), i),
                      '  printf "%%s\t%%s\n" %s "$(tail -n 1 "$TMP/%d.err")" >> %s' % (
                          shlex.quote(rel), i, shlex.quote(failed)),
                      "  exit 1",
                      "fi"]
    lines.append("mkdir -p " + shlex.quote(stamps))
    for i, (rel, kind, cmds, recipe, stamp) in enumerate(batch):
        target = os.path.join(gamedata, rel)
        lines += ['if [[ " ${made[*]} " == *" %d "* ]]; then' % i,
                  "  mkdir -p " + shlex.quote(os.path.dirname(target)),
                  '  mv "$TMP/%d.%s" %s' % (i, "m4a" if kind else "wav", shlex.quote(target)),
                  "  cat > %s <<'QUORREL_RECIPE'\n%sQUORREL_RECIPE" % (shlex.quote(stamp), recipe),
                  "fi"]
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) not in (5, 6, 7):
        sys.exit(__doc__)
    content, gamedata, stamps, jobs = sys.argv[1:5]
    rules_path = sys.argv[5] if len(sys.argv) > 5 else os.path.join(content, "sound_rules.tsv")
    interface_path = sys.argv[6] if len(sys.argv) > 6 else os.path.join(content, "sounds", "interface.tsv")
    os.makedirs(jobs, exist_ok=True)
    expected, todo = [], []
    sources = {r[0]: r[3] for r in recordings(content)}
    for rel, kind, cmds in plan(content, rules_path, interface_path):
        expected.append(rel)
        stamp = os.path.join(stamps, hashlib.sha1(rel.encode()).hexdigest())
        recipe = "%s\n%s\n" % (kind, "\n".join(cmds))
        try:
            with open(stamp, encoding="utf-8") as f:
                if f.read() == recipe and os.path.isfile(os.path.join(gamedata, rel)):
                    continue
        except OSError:
            pass
        todo.append((rel, kind, cmds, recipe, stamp))
    # Only what is about to be converted is checked: a recording already
    # converted passed when it was.
    placed = {key for key, (_, positioned) in playlist_gains(os.path.join(content, "playlists")).items() if positioned}
    problems = []
    for rel, kind, _, _, _ in todo:
        if rel in sources:
            problems += recording_problems(sources[rel], rel, os.path.splitext(rel)[0] in placed)
    if problems:
        for p in problems:
            print("make_gamedata: " + p, file=sys.stderr)
        sys.exit(3)
    for n, start in enumerate(range(0, len(todo), BATCH)):
        with open(os.path.join(jobs, "%04d.sh" % n), "w", encoding="utf-8") as f:
            f.write(job_script(todo[start:start + BATCH], gamedata, stamps, os.path.join(jobs, "failed.txt")))
    with open(os.path.join(jobs, "expected.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(expected) + "\n")
    print(len(todo))


if __name__ == "__main__":
    main()
