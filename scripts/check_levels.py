#!/usr/bin/env python3
"""Checks the levels of a game data folder against what the game reads.

For every map in "Exports/The Quorrel/" (or only the levels named after the
folder) it checks that:
  - the file is a Tiled map the editor opens (the usual top-level fields, object
    layers, properties in Tiled's list form);
  - it has a Room and a Player, and every placed object lies inside the room;
  - every trigger statement parses, names a message the game answers, and has
    the parameters that message needs;
  - every sound a map or a trigger names is declared by the level's playlist or
    by a playlist it includes (or is one of the lines the game adds to that
    level from quorrel_sounds/prompts), and every declared file exists;
  - the paths FollowPathWithName asks for exist, every level a trigger loads
    exists, and every agent a message addresses exists (monsters for alerts);
  - the level can end: something loads a level or ends the game.
It also checks the level list. Prints one line per problem and exits with 1
when there is any, so it can guard a build.

Usage: check_levels.py GAMEDATA_DIR [LEVEL...]
"""
import json
import os
import plistlib
import re
import sys

EXPORTS = "Exports/The Quorrel"
META = "meta/S3DPlayListModel"
PROMPTS = "quorrel_sounds/prompts"
HUB_LIST = "Exports/The Quorrel_hubList.plist"

AGENT_TRIGGERS = ["OnActivate", "OnDeactivate", "OnEnteringShootRange", "OnPathEnd", "OnLoad"]
SURFACE_TRIGGERS = ["OnEnter", "OnStep", "OnExit", "OnExitNotJumping", "OnExitJumping", "OnButtonPressed"]
TRIGGER_KEYS = {
    "Collectible": AGENT_TRIGGERS + ["OnCollide", "OnSoundEnd"],
    "Sound": AGENT_TRIGGERS + ["OnCollide", "OnSoundEnd"],
    "Monster": AGENT_TRIGGERS + ["OnCollide", "OnShoot", "OnShootMissed"],
    "Player": ["OnTrip", "OnShootMissed"],
    "Room": SURFACE_TRIGGERS,
    "Surface": SURFACE_TRIGGERS,
    "ActionSurface": SURFACE_TRIGGERS,
    "Path": [],
}
BUILT = {"Room", "Player", "Surface", "ActionSurface", "Path", "Sound", "Collectible", "Monster", "Comment"}
AGENTS = {"Sound", "Collectible", "Monster"}

# Messages a trigger may send that something in the game answers, with the
# parameters each one needs.
MESSAGES = {
    "ActivateAgentWithName": ["name"], "DeactivateAgentWithName": ["name"],
    "ChangeSoundListOnAgentWithName": ["name", "soundList"],
    "PlaySpatialSoundOnAgentWithName": ["agentName", "soundName"],
    "MoveObjectToPositionWithName": ["name"], "FollowPathWithName": ["name"], "StopFollowingPath": [],
    "AlertAllEnemies": [], "AlertEnemyWithName": ["name"], "AlertEnemiesWithinRadius": ["radius"],
    "ApplyBpmConstraint": ["value"], "ApplyProximityRadiusToPlayer": ["value"],
    "PlaySound": ["soundName"], "PlaySpatialSound": ["soundName"],
    "EnableWalk": [], "DisableWalk": [], "EnableRotation": [], "DisableRotation": [],
    "EnableJump": [], "DisableJump": [], "EnableHands": [], "DisableHands": [],
    "EnableSwim": [], "DisableSwim": [], "SetControlSettingsToDefault": [],
    "ChangeInactivityTime": ["value"], "ChangeInactivitySoundList": ["soundList"],
    "LoadLevelWithName": ["name"], "PresentAdiosVC": [], "ShutDownLevel": [], "PortStopSound": ["soundName"],
}
ALERT_TO = {"player", "position", "agent"}

# What the game itself adds to particular levels after reading them.
ADDED_SOUNDS = {"quorRel_3": ["prompt_d_lvl3_a", "prompt_d_lvl3_b", "prompt_d_lvl3_d 2"],
                "quorRel_6": ["prompt_d_lvl6_c"], "quorRel_7": ["prompt_d_lvl7_e"], "quorRel_9": ["prompt_d_lvl8_e"]}
PROMPT_LIST_OVERRIDE = {"quorRel_3": "prompt_d_lvl3_a&prompt_d_lvl3_b&prompt_d_lvl3_d 2"}
EXTRA_STOPS = {"quorRel_5": ("note1", ["LVL5b", "LVL5c"])}

MONSTER_SOUNDS = ["defaultSound", "awareSound", "chaseSound", "notThereSound", "attackSound", "walkingPauseSound"]
COLLECTIBLE_SOUNDS = ["introSound", "loopSound", "collectSound"]
NUMBERS = ["collideRadius", "speed", "gain", "shootRange", "walkingSpeed", "chaseSpeed", "distractedTime",
           "chasingRadius", "tripBPM", "runBPM", "z", "surfaceId", "pixelsPerStep", "startAngle", "inactivityTime"]
MAP_FIELDS = ["type", "version", "tiledversion", "orientation", "renderorder", "width", "height",
              "tilewidth", "tileheight", "infinite", "layers", "nextlayerid", "nextobjectid"]
LAYER_FIELDS = ["id", "name", "type", "objects", "visible", "opacity", "x", "y"]
OBJECT_FIELDS = ["id", "name", "type", "x", "y", "width", "height", "rotation", "visible"]


class Problems:
    def __init__(self):
        self.lines = []

    def __call__(self, where, text):
        self.lines.append("%s: %s" % (where, text))


# ------------------------------------------------------------------ playlists

def tokens(text):
    for m in re.finditer(r'\(|\)|"[^"]*"|;[^\n]*|[^\s()";]+', text):
        t = m.group(0)
        if t.startswith(";"):
            continue
        yield t


def parse_sexp(text):
    stack = [[]]
    for t in tokens(text):
        if t == "(":
            stack[-1].append([])
            stack.append(stack[-1][-1])
        elif t == ")":
            if len(stack) == 1:
                raise ValueError("unbalanced ) in sexp")
            stack.pop()
        else:
            stack[-1].append(t[1:-1] if t.startswith('"') else t)
    if len(stack) > 1:
        raise ValueError("unbalanced ( in sexp")
    return stack[0]


def singles(form):
    out = {}
    for child in form[1:]:
        if isinstance(child, list) and len(child) == 2 and all(isinstance(c, str) for c in child):
            out[child[0]] = child[1]
    return out


def read_playlist(path):
    """(declared sounds as name -> bundle path, include stems) of one playlist file."""
    with open(path, encoding="utf-8", errors="replace") as f:
        forms = parse_sexp(f.read())
    top = next((f for f in forms if isinstance(f, list) and f and f[0] == "playlist"), None)
    if top is None:
        raise ValueError("no (playlist ...) form")
    sounds, includes = {}, []
    for child in top[1:]:
        if not isinstance(child, list) or not child:
            continue
        if child[0] == "sound":
            for bundle in child[1:]:
                if isinstance(bundle, list) and bundle and bundle[0] == "bundle":
                    b = singles(bundle)
                    sounds[b.get("name", "")] = "%s/%s.%s" % (b.get("path", ""), b.get("name", ""), b.get("extension", "m4a"))
        elif child[0] == "playlist":
            name = singles(child).get("name")
            if name:
                includes.append(name[:-len(".S3DPlayListModel#0")] if name.endswith(".S3DPlayListModel#0") else name)
    return sounds, includes


def load_bank(root, level, problem):
    """Every sound name the level can play, as the game's bank would declare them."""
    declared, seen, todo = {}, set(), [level]
    while todo:
        stem = todo.pop(0)
        if stem in seen:
            continue
        seen.add(stem)
        path = os.path.join(root, META, stem + ".S3DPlayListModel#0.sexp")
        if not os.path.isfile(path):
            problem(level, "playlist %s is missing" % stem)
            continue
        try:
            sounds, includes = read_playlist(path)
        except ValueError as e:
            problem(level, "playlist %s: %s" % (stem, e))
            continue
        for name, rel in sounds.items():
            if not name:
                problem(level, "playlist %s declares a sound without a name" % stem)
            elif not os.path.isfile(os.path.join(root, rel)):
                problem(level, "playlist %s declares %s, but %s is missing" % (stem, name, rel))
            else:
                declared[name] = rel
        todo.extend(includes)
    for name in ADDED_SOUNDS.get(level, []):
        if name not in declared and os.path.isfile(os.path.join(root, PROMPTS, name + ".m4a")):
            declared[name] = PROMPTS + "/" + name + ".m4a"
    return declared


# ------------------------------------------------------------------ triggers

def parse_statement(text):
    """(message word, parameters, malformed) as the game parses one statement."""
    pieces = text.split(":")
    if len(pieces) == 1:
        return text, {}, False
    if len(pieces) > 2:
        return text, {}, True
    params, bad = {}, False
    for pair in pieces[1].split(";"):
        kv = pair.split("=")
        if len(kv) != 2:
            bad = True
            continue
        params[kv[0]] = kv[1]
    return pieces[0], params, bad


def statements(value):
    return [s.strip() for s in value.split("|") if s.strip()]


def number(text):
    try:
        float(text)
        return True
    except ValueError:
        return False


def decimal(text, default=0.0):
    """A map number as the game reads it: unreadable text gives the default."""
    try:
        return float(text)
    except (TypeError, ValueError):
        return default


# ------------------------------------------------------------------ maps

def props_of(obj, where, problem):
    raw = obj.get("properties", [])
    if isinstance(raw, dict):
        problem(where, "properties are an object; Tiled writes them as a list of {name, type, value}")
        return {k: str(v) for k, v in raw.items()}
    out = {}
    for p in raw:
        if not isinstance(p, dict) or not {"name", "type", "value"} <= set(p):
            problem(where, "a property is not {name, type, value}: %r" % (p,))
            continue
        if p["type"] != "string":
            problem(where, "property %s has type %s; the game reads text properties" % (p["name"], p["type"]))
        out[p["name"]] = str(p["value"])
    return out


def check_level(root, level, levels, problem):
    path = os.path.join(root, EXPORTS, level + ".json")
    try:
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
    except (OSError, ValueError) as e:
        problem(level, "cannot read the map: %s" % e)
        return
    for field in MAP_FIELDS:
        if field not in doc:
            problem(level, "the map lacks Tiled's top-level field %r" % field)
    if doc.get("type") != "map" or doc.get("orientation") != "orthogonal":
        problem(level, "not an orthogonal Tiled map")

    objects, ids = [], set()
    for layer in doc.get("layers", []):
        lname = layer.get("name", "?")
        for field in LAYER_FIELDS:
            if field not in layer:
                problem(level, "layer %s lacks Tiled's field %r" % (lname, field))
        if layer.get("type") != "objectgroup" or lname == "ToolBar":
            continue
        for obj in layer.get("objects", []):
            where = "%s: %s %r (id %s)" % (level, obj.get("type", "?"), obj.get("name", ""), obj.get("id"))
            for field in OBJECT_FIELDS:
                if field not in obj:
                    problem(where, "lacks Tiled's field %r" % field)
            if obj.get("id") in ids:
                problem(where, "repeats an object id")
            ids.add(obj.get("id"))
            if obj.get("type"):
                objects.append((obj, where, props_of(obj, where, problem)))
    if "nextobjectid" in doc and ids and doc["nextobjectid"] <= max(i for i in ids if isinstance(i, int)):
        problem(level, "nextobjectid must be above every object id")

    rooms = [o for o in objects if o[0]["type"] == "Room"]
    players = [o for o in objects if o[0]["type"] == "Player"]
    if not rooms:
        problem(level, "no Room object")
        return
    if not players:
        problem(level, "no Player object")
    room, _, room_props = rooms[0]
    rx, ry, rw, rh = (decimal(room.get(k)) for k in ("x", "y", "width", "height"))
    mx, my = rx + rw / 2, ry + rh / 2

    def centre(obj):
        return (decimal(obj.get("x")) + decimal(obj.get("width")) / 2 - mx,
                -(decimal(obj.get("y")) + decimal(obj.get("height")) / 2 - my))

    def inside(x, y):
        return -rw / 2 <= x < rw / 2 and -rh / 2 <= y < rh / 2

    bank = load_bank(root, level, problem)
    agents = {}
    paths = {}
    for obj, where, props in objects:
        t = obj["type"]
        if t not in BUILT:
            problem(where, "type %s is not built by the game" % t)
        if t in AGENTS:
            agents.setdefault(obj.get("name", ""), t)
            if not obj.get("name"):
                problem(where, "an agent without a name cannot be addressed")
        if t == "Path":
            pts = obj.get("polyline") or []
            if len(pts) < 2:
                problem(where, "a path needs a polyline of two points or more")
            paths[obj.get("name", "")] = [(decimal(obj.get("x")) + decimal(p.get("x")) - mx,
                                           -(decimal(obj.get("y")) + decimal(p.get("y")) - my)) for p in pts]
            for x, y in paths[obj.get("name", "")]:
                if not inside(x, y):
                    problem(where, "path point (%g, %g) lies outside the room" % (x, y))
        elif t != "Room" and t != "Comment":
            x, y = centre(obj)
            if not inside(x, y):
                problem(where, "stands at (%g, %g), outside the room" % (x, y))
        for key in NUMBERS:
            if key in props and not number(props[key]):
                problem(where, "%s=%r is not a number" % (key, props[key]))
        if t in ("Surface", "ActionSurface") and decimal(props.get("z")) <= decimal(room_props.get("z")):
            problem(where, "z must be above the room's, or this floor is never walked on")

    def need_sound(where, name, what):
        if name not in bank:
            problem(where, "%s %r is not declared by the playlist of %s or its includes" % (what, name, level))

    def need_sound_list(where, text, what):
        for name in text.split("&"):
            if name:
                need_sound(where, name, what)

    def need_prefix(where, prefix):
        for speed in ("s1", "s3"):
            for foot in ("L", "R"):
                if not any(n.startswith("%s_%s_%s" % (prefix, speed, foot)) for n in bank):
                    problem(where, "footstep bank %s has no %s_%s_%s sounds" % (prefix, prefix, speed, foot))

    ends = False
    walk_locked = walk_freed = False
    for obj, where, props in objects:
        t = obj["type"]
        name = obj.get("name", "")
        if t in ("Room", "Surface", "ActionSurface"):
            if props.get("footstepsPrefix"):
                need_prefix(where, props["footstepsPrefix"])
            for key in ("tripSound", "shuffleSound", "hitWallSound"):
                if props.get(key):
                    need_sound(where, props[key], key)
        if t == "Room":
            need_sound(where, props.get("hitWallSound") or "hitwall", "the wall sound")
            prompts = PROMPT_LIST_OVERRIDE.get(level, props.get("inactivitySounds", ""))
            need_sound_list(where, prompts, "inactivity prompt")
        if t == "Sound" and props.get("soundList"):
            need_sound_list(where, props["soundList"], "soundList entry")
        if t == "Collectible":
            for key in COLLECTIBLE_SOUNDS:
                if props.get(key):
                    need_sound(where, props[key], key)
            for key in ("loopSound", "collectSound"):
                if not props.get(key):
                    problem(where, "a collectible without %s cannot be found or cannot finish" % key)
            nxt = props.get("nextCollectible")
            if nxt and nxt not in agents:
                problem(where, "nextCollectible %r names no agent" % nxt)
        if t == "Monster":
            for key in MONSTER_SOUNDS:
                if props.get(key):
                    need_sound(where, props[key], key)
        if t == "Player":
            if "pixelsPerStep" in props and decimal(props["pixelsPerStep"], 5.0) <= 0:
                problem(where, "pixelsPerStep must be above 0")

        known_keys = TRIGGER_KEYS.get(t, AGENT_TRIGGERS)
        for key, value in props.items():
            if key.startswith("On") and key not in known_keys:
                problem(where, "%s is not a trigger of a %s, so it never fires" % (key, t))
        for key in known_keys:
            for text in statements(props.get(key, "")):
                word, params, bad = parse_statement(text)
                here = "%s %s %r" % (where, key, text)
                if bad:
                    problem(here, "malformed statement")
                    continue
                msg = word[len("TAV_MESSAGE_"):] if word.startswith("TAV_MESSAGE_") else word
                if msg not in MESSAGES:
                    problem(here, "no part of the game answers %s" % msg)
                    continue
                for key_needed in MESSAGES[msg]:
                    if not params.get(key_needed):
                        problem(here, "%s needs %s" % (msg, key_needed))
                for reserved in ("count", "afterCount", "afterDelay"):
                    if reserved in params and not number(params[reserved]):
                        problem(here, "%s is not a number" % reserved)
                target = params.get("name", "")
                if msg in ("ActivateAgentWithName", "DeactivateAgentWithName", "ChangeSoundListOnAgentWithName",
                           "MoveObjectToPositionWithName") and target not in agents:
                    problem(here, "no agent is called %r" % target)
                if msg == "AlertEnemyWithName" and agents.get(target) != "Monster":
                    problem(here, "no monster is called %r" % target)
                if msg in ("AlertAllEnemies", "AlertEnemyWithName", "AlertEnemiesWithinRadius"):
                    if params.get("to", "player") not in ALERT_TO:
                        problem(here, "to=%r is not player, position or agent" % params.get("to"))
                    if not any(a == "Monster" for a in agents.values()):
                        problem(here, "the level has no monster to alert")
                if msg == "PlaySpatialSoundOnAgentWithName" and params.get("agentName") not in agents:
                    problem(here, "no agent is called %r" % params.get("agentName"))
                if msg == "FollowPathWithName":
                    if target not in paths:
                        problem(here, "no path is called %r" % target)
                    if t not in AGENTS:
                        problem(here, "only the agent that sends it walks the path; a %s walks nothing" % t)
                if msg == "StopFollowingPath" and t not in AGENTS:
                    problem(here, "only the agent that sends it stops; a %s has no path" % t)
                if msg == "PlaySound":
                    for piece in [p for p in params.get("soundName", "").split("&") if p]:
                        if piece.endswith("_a"):
                            if not any(n.startswith(piece[:-2]) for n in bank):
                                problem(here, "no sound begins with %r" % piece[:-2])
                        else:
                            need_sound(here, piece, "sound")
                if msg in ("PlaySpatialSound", "PlaySpatialSoundOnAgentWithName", "PortStopSound"):
                    need_sound(here, params.get("soundName", ""), "sound")
                if msg == "ChangeSoundListOnAgentWithName":
                    need_sound_list(here, params.get("soundList", ""), "soundList entry")
                if msg == "ChangeInactivitySoundList":
                    need_sound_list(here, params.get("soundList", ""), "inactivity prompt")
                if msg == "LoadLevelWithName":
                    ends = True
                    if target not in levels:
                        problem(here, "there is no level %r" % target)
                if msg == "PresentAdiosVC":
                    ends = True
                if msg == "DisableWalk":
                    walk_locked = True
                if msg in ("EnableWalk", "SetControlSettingsToDefault"):
                    walk_freed = True
    if level in EXTRA_STOPS:
        sensor, names = EXTRA_STOPS[level]
        if sensor in agents:
            for n in names:
                need_sound("%s: %s" % (level, sensor), n, "line stopped by the sensor")
    if not ends:
        problem(level, "nothing loads a level or ends the game, so the level cannot be finished")
    if walk_locked and not walk_freed:
        problem(level, "walking is disabled and never enabled again")


def check_hub_list(root, levels, problem):
    path = os.path.join(root, HUB_LIST)
    try:
        with open(path, "rb") as f:
            hub = plistlib.load(f)
    except (OSError, plistlib.InvalidFileException, ValueError) as e:
        problem(HUB_LIST, "cannot read the level list: %s" % e)
        return
    entries = [v for v in hub.values() if isinstance(v, dict)]
    names = [str(e.get("fileName", "")).strip() for e in entries]
    for e, name in zip(entries, names):
        if name not in levels:
            problem(HUB_LIST, "lists %r, which has no map" % name)
        for key in ("altName", "title", "positionInMenu"):
            if key not in e:
                problem(HUB_LIST, "%s has no %s" % (name, key))
    for level in levels:
        if level not in names:
            problem(HUB_LIST, "does not list %s" % level)
    unlocked = [n for e, n in zip(entries, names) if e.get("unlocked")]
    if unlocked != ["quorRel_1"]:
        problem(HUB_LIST, "only the first level should start unlocked, found %s" % unlocked)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    folder = os.path.join(root, EXPORTS)
    levels = sorted(f[:-5] for f in os.listdir(folder) if f.endswith(".json")) if os.path.isdir(folder) else []
    problem = Problems()
    if not levels:
        problem(root, "no level maps in %s" % EXPORTS)
    for level in sys.argv[2:] or levels:
        try:
            check_level(root, level, levels, problem)
        except (AttributeError, KeyError, TypeError, ValueError) as e:
            problem(level, "the map is not laid out as Tiled writes it (%s: %s)" % (type(e).__name__, e))
    check_hub_list(root, levels, problem)
    for line in problem.lines:
        print(line)
    if problem.lines:
        print("check_levels: %d problem(s)" % len(problem.lines), file=sys.stderr)
        return 1
    print("check_levels: %d level(s) checked, no problems" % len(sys.argv[2:] or levels))
    return 0


if __name__ == "__main__":
    sys.exit(main())
