#include "sim/tiled_project.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "sim/level_vocabulary.h"
#include "util/convert.h"
#include "util/errors.h"

namespace fs = std::filesystem;

namespace quorrel {

using nlohmann::ordered_json;

namespace {

// The enums the members that name a sound, a bank or a level refer to.
constexpr const char* SOUND_ENUM = "QuorrelSound";
constexpr const char* BANK_ENUM = "QuorrelFootstepBank";
constexpr const char* LEVEL_ENUM = "QuorrelLevel";

// One colour a type, so that kinds of objects tell apart on the map.
const char* colour_of(std::string_view type) {
    if (type == "Room") return "#ff808080";
    if (type == "Surface" || type == "ActionSurface") return "#ff3c8c3c";
    if (type == "Player") return "#ff2060ff";
    if (type == "Collectible") return "#ffe0b000";
    if (type == "Monster") return "#ffd02020";
    if (type == "Path") return "#ffa040c0";
    if (type == "Sound") return "#ff20b0b0";
    return "#ffa0a0a4";
}

// The enum a member that names a sound, a bank or a level draws from.
const char* enum_of(const PropertyInfo& p) {
    switch (p.kind) {
        case ValueKind::sound:
            return SOUND_ENUM;
        case ValueKind::footstep_prefix:
            return BANK_ENUM;
        case ValueKind::level:
            return LEVEL_ENUM;
        default:
            return nullptr;
    }
}

// A member as Tiled holds it: its type, its value at the game's default,
// and the enum it draws from, named under `enum_key` (the project's classes
// say "propertyType"; Tiled 1.8's object types only read "propertytype").
ordered_json member(const PropertyInfo& p, const char* enum_key) {
    ordered_json m = ordered_json::object();
    m["name"] = p.key;
    const std::string initial(p.initial);
    switch (p.kind) {
        case ValueKind::number:
            // A number without one (never, any angle) is text left empty, so
            // the editor writes nothing unless the maker gives one.
            if (initial.empty()) {
                m["type"] = "string";
                m["value"] = "";
            } else {
                m["type"] = "float";
                m["value"] = parse_decimal(initial).value_or(0.0);
            }
            break;
        case ValueKind::flag:
            m["type"] = "bool";
            m["value"] = parse_flag(initial);
            break;
        default:
            m["type"] = "string";
            m["value"] = initial;
            break;
    }
    if (const char* e = enum_of(p)) m[enum_key] = e;
    return m;
}

// The editor shows a member whose value is not one of its enum's as the
// enum's first value, so a trip sound left to the game would read as the
// folder's first sound. Every default a member of the enum starts at is
// therefore a value of it, "" (none, or the game's own) first.
ordered_json string_enum(int id, const char* name, const std::vector<std::string>& names) {
    std::vector<std::string> values{""};
    auto add = [&](std::string_view v) {
        if (std::find(values.begin(), values.end(), v) == values.end()) values.emplace_back(v);
    };
    for (const std::string& n : names) add(n);
    for (const ObjectTypeInfo& t : object_types())
        for (const PropertyInfo& p : t.properties) {
            const char* e = enum_of(p);
            if (e && std::string_view(e) == name) add(p.initial);
        }
    return ordered_json{{"id", id},         {"name", name},
                        {"type", "enum"},   {"storageType", "string"},
                        {"values", values}, {"valuesAsFlags", false}};
}

// A template file in the editor's own XML, the form it saves them in.
std::string template_of(const ObjectTypeInfo& t) {
    std::string shape;
    std::string box;
    if (t.type == "Room") {
        box = R"( width="400" height="600")";
    } else if (t.type == "Surface" || t.type == "ActionSurface") {
        box = R"( width="60" height="40")";
    } else if (t.type == "Path") {
        shape = "  <polyline points=\"0,0 100,0\"/>\n";
    } else {
        shape = "  <point/>\n";
    }
    std::string properties;
    // A floor is only walked on above the Room: the template starts it there.
    if (t.type == "Surface" || t.type == "ActionSurface")
        properties =
            "  <properties>\n   <property name=\"z\" type=\"float\" value=\"1\"/>\n  </properties>\n";
    // No name: every agent needs its own, which the maker gives it.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<template>\n <object type=\"" + std::string(t.type) +
           "\"" + box + ">\n" + properties + shape + " </object>\n</template>\n";
}

std::string extension_script(const std::string& checker) {
    const std::string program = ordered_json(checker).dump();
    return "// Checks a level with the game's own checker each time its map is saved, and\n"
           "// lists every problem in the Issues view; activating one selects its object.\n"
           "// Made by quorrel-sim --tiled-project: made again, not edited.\n"
           "var QUORREL_CHECKER = " +
           program + R"JS(;

function quorrelFindObject(layers, id) {
    for (var i = 0; i < layers.length; ++i) {
        var layer = layers[i];
        if (layer.isObjectLayer) {
            for (var k = 0; k < layer.objects.length; ++k)
                if (layer.objects[k].id === id) return layer.objects[k];
        } else if (layer.isGroupLayer) {
            var found = quorrelFindObject(layer.layers, id);
            if (found) return found;
        }
    }
    return null;
}

function quorrelLayers(map) {
    var layers = [];
    for (var i = 0; i < map.layerCount; ++i) layers.push(map.layerAt(i));
    return layers;
}

tiled.assetSaved.connect(function (asset) {
    if (!asset.isTileMap) return;
    var place = asset.fileName.match(/^(.*)[\/\\]maps[\/\\]([^\/\\]+)\.json$/);
    if (!place) {
        tiled.log("quorrel: " + asset.fileName + " is not saved as maps/LEVEL.json in a content folder, so it is not checked");
        return;
    }
    var run = new Process();
    // Problems found are exit code 1, which Tiled would otherwise throw on.
    var code = run.exec(QUORREL_CHECKER, ["--check", place[2], "--data", place[1]], false);
    var lines = run.readStdOut().split("\n");
    var said = run.readStdErr().trim();
    run.close();
    lines.forEach(function (line) {
        if (line.length === 0) return;
        var id = line.match(/\(id (\d+)\)/);
        tiled.warn(line, id ? function () {
            var object = quorrelFindObject(quorrelLayers(asset), Number(id[1]));
            if (object) asset.selectedObjects = [object];
        } : undefined);
    });
    if (code === 0) tiled.log("quorrel: " + place[2] + ": no problems");
    else if (code !== 1) tiled.error("quorrel: the checker could not run (" + said + ")");
});
)JS";
}

void write_file(const fs::path& path, const std::string& text) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw DataError("cannot write " + path.string());
}

}  // namespace

std::vector<std::string> write_tiled_project(const std::string& folder, const FolderNames& names,
                                             const std::string& checker_program) {
    const fs::path root(folder);
    std::vector<std::string> written;
    auto put = [&](const std::string& relative, const std::string& text) {
        write_file(root / relative, text);
        written.push_back(relative);
    };

    ordered_json types = ordered_json::array();
    types.push_back(string_enum(1, SOUND_ENUM, names.sounds));
    types.push_back(string_enum(2, BANK_ENUM, names.footstep_banks));
    types.push_back(string_enum(3, LEVEL_ENUM, names.levels));
    ordered_json old_types = ordered_json::array();
    int id = 10;
    for (const ObjectTypeInfo& t : object_types()) {
        ordered_json members = ordered_json::array(), old_members = ordered_json::array();
        for (const PropertyInfo& p : t.properties) {
            members.push_back(member(p, "propertyType"));
            old_members.push_back(member(p, "propertytype"));
        }
        types.push_back(ordered_json{{"id", id++},
                                     {"name", t.type},
                                     {"type", "class"},
                                     {"useAs", {"object"}},
                                     {"color", colour_of(t.type)},
                                     {"drawFill", true},
                                     {"members", members}});
        old_types.push_back(
            ordered_json{{"name", t.type}, {"color", colour_of(t.type)}, {"properties", old_members}});
        put("templates/" + std::string(t.type) + ".tx", template_of(t));
    }
    const ordered_json project = {{"automappingRulesFile", ""},
                                  {"commands", ordered_json::array()},
                                  {"extensionsPath", "extensions"},
                                  {"folders", {"."}},
                                  {"objectTypesFile", "objecttypes.json"},
                                  {"propertyTypes", types}};
    put("quorrel.tiled-project", project.dump(4) + "\n");
    put("objecttypes.json", old_types.dump(4) + "\n");
    put("extensions/quorrel-check.js", extension_script(checker_program));
    return written;
}

}  // namespace quorrel
