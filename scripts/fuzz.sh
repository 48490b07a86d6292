#!/usr/bin/env bash
# Fuzzes the readers of outside data (level maps and the levels built from
# them, trigger statements, playlists, level lists, data packs, sound headers
# and the decoder's reads of packed sounds, the player's settings, key,
# controller, volume and progress files, replay files, the update's feed,
# zip directory and ready.json) with clang's libFuzzer under AddressSanitizer
# and UndefinedBehaviorSanitizer.
#
#   bash scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#
# Builds into build-fuzz/, seeds each target's corpus from the sample game,
# the test fixtures and the inputs kept in tests/fixtures/fuzz/<target>/,
# runs each target for the given time (default 60 s) and prints the
# executions per target. A crash is left in build-fuzz/crashes/; fix it and
# keep the input in tests/fixtures/fuzz/<target>/, where the ordinary test
# suite replays it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
targets=("$@")
all=(level_map level trigger_statement playlist level_list pack sound_header decoder settings key_bindings
     controller audio_volume progress replay_input update_feed ready zip_directory)
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
out=$root/build-fuzz

# clang and its libFuzzer runtime, Debian's own; not needed by the game.
if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
    sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get install -y clang libclang-rt-14-dev >/dev/null
fi

CXX=clang++ cmake -S "$root/tests/fuzz" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
nice -n 10 cmake --build "$out" -j2 >/dev/null

seeds=$out/seeds
rm -rf "$seeds"
for t in "${all[@]}"; do mkdir -p "$seeds/$t"; done
mkdir -p "$out/crashes"
cp "$root"/content/maps/*.json "$root"/tests/fixtures/maps/*.json "$root"/tests/fixtures/world/*.json \
   "$root"/tests/fixtures/agents/*.json "$seeds/level_map/"
cp "$seeds"/level_map/* "$seeds/level/"
# Short sounds of the forms the game ships, and others the decoder meets.
for form in "-ac 1 -c:a aac s.m4a" "-ac 2 -c:a aac -movflags +faststart f.m4a" "-ac 1 -c:a pcm_s16le s.wav" \
            "-ac 2 -c:a pcm_f32le f.wav" "-ac 1 -c:a aac -use_editlist 0 n.m4a"; do
    set -- $form
    ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=22050:duration=0.1 "${@:1:$#-1}" \
        "$seeds/sound_header/${!#}"
done
cp "$seeds"/sound_header/* "$seeds/decoder/"
cp "$root"/content/playlists/*.sexp "$seeds/playlist/"
cp "$root/content/The Quorrel_hubList.plist" "$seeds/level_list/hub.xml.plist"
python3 - "$root" "$seeds" <<'PY'
import json, pathlib, plistlib, sys
root, seeds = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
hub = plistlib.loads((root / "content/The Quorrel_hubList.plist").read_bytes())
(seeds / "level_list/hub.binary.plist").write_bytes(plistlib.dumps(hub, fmt=plistlib.FMT_BINARY))
n = 0
for m in sorted((root / "content/maps").glob("*.json")):
    for layer in json.loads(m.read_text()).get("layers", []):
        for o in layer.get("objects", []):
            props = o.get("properties", [])
            items = props.items() if isinstance(props, dict) else [(p.get("name"), p.get("value")) for p in props]
            for k, v in items:
                if isinstance(k, str) and k.startswith("On") and isinstance(v, str):
                    (seeds / f"trigger_statement/{n}").write_text(f"{k}\n{v}")
                    n += 1
settings = [{}, {"turnRateDegreesPerSecond": 200, "pcInstructions": False, "checkUpdates": "yes",
                 "lastVersion": "1.2.3"}, {"turnRateDegreesPerSecond": "fast", "lastVersion": [1, {"a": None}]}]
for i, s in enumerate(settings):
    (seeds / f"settings/{i}.json").write_text(json.dumps(s))
keys = [{"version": 1, "foot_left": ["a"], "foot_right": ["d", "keypad 6"], "turn_left": ["left"]},
        {"version": 0}, {"version": 1, "confirm": "return", "skip": [["x"], 3, None]}]
for i, k in enumerate(keys):
    (seeds / f"key_bindings/{i}.json").write_text(json.dumps(k))
pads = [{"version": 1, "foot_left": ["leftshoulder"], "foot_right": ["rightshoulder"], "confirm": ["a"]},
        {"version": 1, "skip": "b", "menu_up": [["dpup"], 7]}, {"version": 2}]
for i, k in enumerate(pads):
    (seeds / f"controller/{i}.json").write_text(json.dumps(k))
for i, v in enumerate([{"master_volume": 1.5}, {"master_volume": "0.3", "other": [1]}, {"master_volume": 1e308}]):
    (seeds / f"audio_volume/{i}.json").write_text(json.dumps(v))
progress = [{"lastLevelUnlocked": "quorRel_2", "lastPLaylist": "quorRel_2", "quorRel_1_locked": True,
             "quorRel_1_completed": True, "narration_skippable": True},
            {"lastLevelUnlocked": ["x"], "quorRel_2_locked": "yes"}, {}]
for i, v in enumerate(progress):
    (seeds / f"progress/{i}.json").write_text(json.dumps(v, indent=2, sort_keys=True))
(seeds / "replay_input/walk.txt").write_text(
    "# a walk\n0.5 foot L\n1.0 foot R\n1.2 turn -0.25\n3 skip\n4.5e0 foot L  # late\n")
(seeds / "replay_input/turns.txt").write_text("0 turn 1000\n0 turn -1e3\n0.01 foot R\n")
feed = {"tag_name": "v1.2.0", "body": "Faster menus.\nFixes.\n\nMore words.", "assets": [
    {"name": "TheQuorrel-Linux.zip", "browser_download_url": "https://example.org/a.zip", "size": 123},
    {"name": "TheQuorrel-Windows.zip", "browser_download_url": "https://example.org/b.zip", "size": 9}]}
(seeds / "update_feed/release.json").write_text(json.dumps(feed))
(seeds / "update_feed/prefix.json").write_text(json.dumps(
    {"tag_name": "2.0", "assets": [{"name": "TheQuorrel-Linux-x64.zip", "browser_download_url": "u"}]}))
(seeds / "ready/ready.json").write_text(json.dumps({"tag": "v9.9.9", "remove": ["old.dll"], "files": ["quorrel"]}))
(seeds / "ready/bare.json").write_text(json.dumps({"tag": "v2.0.0"}))
# Small release archives of the kinds the updater meets: stored and deflated
# members, folders, Unix modes, a non-ASCII name with a backslash, a comment
# holding the end record's signature, an empty archive.
import io, random, zipfile
def archive(name, members, comment=b""):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as z:
        for member, data, method, mode in members:
            info = zipfile.ZipInfo(member, (2026, 1, 1, 0, 0, 0))
            info.compress_type = method
            if mode is not None:
                info.create_system = 3
                info.external_attr = mode << 16
            z.writestr(info, data)
        z.comment = comment
    (seeds / "zip_directory" / name).write_bytes(buffer.getvalue())
noise = bytes(random.Random(7).randrange(256) for _ in range(3000))
archive("release.zip", [("TheQuorrel/", b"", zipfile.ZIP_STORED, 0o40755),
                        ("TheQuorrel/quorrel", b"\x7fELF" + noise, zipfile.ZIP_DEFLATED, 0o100755),
                        ("TheQuorrel/readme.txt", b"the quorrel " * 400, zipfile.ZIP_DEFLATED, 0o100644)])
archive("stored.zip", [("a.txt", b"hello", zipfile.ZIP_STORED, None), ("b/c.bin", noise, zipfile.ZIP_STORED, None)])
archive("cp437.zip", [("caf\u00e9\\menu.txt", b"x", zipfile.ZIP_STORED, None)])
archive("comment.zip", [("a", b"a" * 100, zipfile.ZIP_DEFLATED, None)], b"PK\x05\x06 not the end")
archive("empty.zip", [])
PY
"$out/pack_seed" "$root/tests/fixtures/sample_tree" "$seeds/pack/sample.pak"
for t in "${targets[@]}"; do
    [ -d "$root/tests/fixtures/fuzz/$t" ] && cp "$root/tests/fixtures/fuzz/$t"/* "$seeds/$t/" 2>/dev/null || true
done

printf '%-18s %12s %10s  %s\n' target executions exec/s result
status=0
for t in "${targets[@]}"; do
    corpus=$out/corpus/$t
    mkdir -p "$corpus"
    log=$out/$t.log
    result=clean
    if ! nice -n 10 "$out/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$out/crashes/$t-" "$corpus" "$seeds/$t" >"$log" 2>&1; then
        result="CRASH (see $log and $out/crashes/)"
        status=1
    fi
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    printf '%-18s %12s %10s  %s\n' "$t" "${execs:-?}" "${rate:-?}" "$result"
done
exit $status
