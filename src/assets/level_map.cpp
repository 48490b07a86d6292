/*
 * Reads a Tiled JSON map into a LevelData. load_level fetches the text; parse_level checks its
 * nesting, parses it and calls read_level, which gathers the object lists, finds the Room and only
 * then builds the objects, because each position is measured from the room's centre. build_object
 * makes that move and flips the y axis. Wrong shapes travel as ShapeError and become a DataError
 * with the level name in parse_level. The lookups at the end return pointers into the level's own
 * object vector, so changing that vector can invalidate them.
 */
#include "assets/level_map.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>

#include "assets/data_layer.h"
#include "assets/trigger_parser.h"
#include "util/convert.h"
#include "util/data_names.h"
#include "util/errors.h"
#include "util/nesting.h"

namespace quorrel {

using nlohmann::json;

namespace {

// A map whose shape is wrong; load_level puts the level name in front.
struct ShapeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A JSON null counts as a missing member. The pointer is borrowed from the document, which must
// outlive it.
const json* member(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Box numbers: Tiled writes JSON numbers, hand-edited maps sometimes text.
// Anything unreadable, infinities included, is 0 so that one bad value
// cannot push the whole level out of reach.
double map_number(const json& object, const char* key) {
    const json* v = member(object, key);
    if (!v) return 0.0;
    // A value of another kind, such as true or a list, leaves this empty and reads as 0 too.
    std::optional<double> d;
    if (v->is_number()) d = v->get<double>();
    if (v->is_string()) d = parse_decimal(v->get_ref<const std::string&>());
    return d && std::isfinite(*d) ? *d : 0.0;
}

// Stricter than map_number: a missing value is empty text, but a value of the wrong kind stops the
// load, with a message such as "object 'name' is not text".
std::string map_text(const json& object, const char* key, const char* what) {
    const json* v = member(object, key);
    if (!v) return {};
    if (!v->is_string()) throw ShapeError(std::string(what) + " '" + key + "' is not text");
    return v->get<std::string>();
}

// Property values are text in the game's maps; Tiled writes other kinds
// (bool, int, float, colour, class values) in their own JSON form.
std::string property_text(const json& v) {
    if (v.is_null()) return {};
    if (v.is_string()) return v.get<std::string>();
    // Floats go through number_text instead of JSON's own number format. What is left is dumped as
    // JSON: true becomes "true" and 5 becomes "5".
    if (v.is_number_float()) return number_text(v.get<double>());
    return v.dump();
}

// Accepts both layouts, a plain object of names and values or a list of named items, and gives the
// same map for either. A name that occurs twice in the list keeps its last value, and an item
// without a value gives empty text.
std::map<std::string, std::string> read_properties(const json& object) {
    std::map<std::string, std::string> out;
    const json* props = member(object, "properties");
    if (!props) return out;
    if (props->is_object()) {
        for (const auto& [key, value] : props->items()) out[key] = property_text(value);
        return out;
    }
    if (!props->is_array()) throw ShapeError("object properties are neither an object nor a list");
    // Tiled 1.x: [{"name": ..., "type": ..., "value": ...}, ...]
    for (const json& item : *props) {
        if (!item.is_object()) throw ShapeError("a property in the list is not an object");
        const json* key = member(item, "name");
        if (!key || !key->is_string()) throw ShapeError("a property in the list has no name");
        const json* value = member(item, "value");
        out[key->get<std::string>()] = value ? property_text(*value) : std::string();
    }
    return out;
}

// Tiled 1.9 wrote an object's type as "class"; later versions went back to
// "type". Both are read so that maps from either editor work.
std::string object_type(const json& object) {
    std::string type = map_text(object, "type", "object");
    if (type.empty()) type = map_text(object, "class", "object");
    return type;
}

// One Frame has to serve all objects of a level, or the distances between them would be wrong.
struct Frame {
    double mx = 0.0;  // the room's centre in map pixels
    double my = 0.0;
};

LevelObject build_object(const json& object, const Frame& f) {
    LevelObject o;
    o.type = object_type(object);
    o.name = map_text(object, "name", "object");
    double tx = map_number(object, "x"), ty = map_number(object, "y");
    o.width = map_number(object, "width");
    o.height = map_number(object, "height");
    o.tiled_x = tx;
    o.tiled_y = ty;
    // With the room's centre at (300, 150), a 40 by 20 box at map position (120, 60) gets x = 120
    // + 20 - 300 = -160 and y = -(60 + 10 - 150) = 80.
    o.x = tx + o.width / 2.0 - f.mx;
    o.y = -(ty + o.height / 2.0 - f.my);
    // Other types keep rect empty, so their contains is false everywhere. In the example above the
    // box's upper map edge lands at y 90, and taking off the height gives 70, so the rectangle
    // runs from 70 to 90 around the centre at 80.
    if (o.type == "Surface" || o.type == "ActionSurface") {
        // The map's top edge becomes the rectangle's lowest y.
        o.rect = Rect{tx - f.mx, -(ty - f.my) - o.height, o.width, o.height};
    }
    if (const json* line = member(object, "polyline")) {
        if (!line->is_array()) throw ShapeError("polyline of '" + o.name + "' is not a list");
        for (const json& p : *line) {
            if (!p.is_object()) throw ShapeError("a polyline point of '" + o.name + "' is not an object");
            // Points are relative to the object's raw map position, not to its centre: with the
            // same numbers, point (10, 5) becomes x = 120 + 10 - 300 = -170 and y = -(60 + 5 -
            // 150) = 85.
            o.polyline.push_back({tx + map_number(p, "x") - f.mx, -(ty + map_number(p, "y") - f.my)});
        }
    }
    // A gid or id that is not a whole number is left unset instead of failing the level.
    if (const json* gid = member(object, "gid")) {
        if (gid->is_number_integer()) o.gid = gid->get<std::int64_t>();
    }
    if (const json* id = member(object, "id")) {
        if (id->is_number_integer()) o.id = id->get<std::int64_t>();
    }
    o.properties = read_properties(object);
    // Needs the type and the properties, so both must be filled in before this step.
    o.triggers = parse_triggers(o.type, o.properties);
    return o;
}

// The object lists of the layers that hold level objects, in map order.
std::vector<const json*> object_lists(const json& doc, std::vector<std::string>& skipped) {
    std::vector<const json*> lists;
    if (!doc.is_object()) throw ShapeError("the map is not a JSON object");
    const json* layers = member(doc, "layers");
    if (!layers) return lists;
    if (!layers->is_array()) throw ShapeError("'layers' is not a list");
    for (const json& layer : *layers) {
        if (!layer.is_object()) throw ShapeError("a layer is not an object");
        const json* type = member(layer, "type");
        // Tile and image layers are passed over, and so is a group layer with all the layers
        // inside it.
        if (!type || *type != "objectgroup") continue;
        std::string name = map_text(layer, "name", "layer");
        if (name == "ToolBar") {  // the editor's stencil palette, not the level
            skipped.push_back(name);
            continue;
        }
        const json* objects = member(layer, "objects");
        if (!objects) continue;
        if (!objects->is_array()) throw ShapeError("objects of layer '" + name + "' are not a list");
        // Checked here once, so that read_level and build_object can look up members without
        // testing each object again.
        for (const json& o : *objects) {
            if (!o.is_object()) throw ShapeError("an object of layer '" + name + "' is not an object");
        }
        // Points into the document, which parse_level keeps alive until read_level returns.
        lists.push_back(objects);
    }
    return lists;
}

LevelData read_level(const json& doc, const std::string& name) {
    LevelData level;
    level.name = name;
    std::vector<const json*> lists = object_lists(doc, level.skipped_layers);

    // The first Room in map order sets the frame. Further ones are ignored, since the pass that
    // fills level.objects leaves out that type.
    const json* room = nullptr;
    for (const json* list : lists) {
        for (const json& o : *list) {
            if (object_type(o) == "Room") {
                room = &o;
                break;
            }
        }
        if (room) break;
    }
    // A DataError is not caught by parse_level's handlers, so this text already carries the level
    // name itself.
    if (!room) throw DataError(name + ": no Room object; cannot establish level frame");

    double rx = map_number(*room, "x"), ry = map_number(*room, "y");
    double rw = map_number(*room, "width"), rh = map_number(*room, "height");
    // A room without area can never be won, and one past the bound is no room
    // a player could cross; unreadable sizes read as 0 and land here too.
    if (!(rw > 0.0 && rh > 0.0))
        throw DataError(name + ": the Room must have a width and a height above 0 (it has " +
                        number_text(rw) + " by " + number_text(rh) + ")");
    if (rw > MAX_ROOM_SIDE || rh > MAX_ROOM_SIDE)
        throw DataError(name + ": the Room is " + number_text(rw) + " by " + number_text(rh) +
                        " units; at most " + number_text(MAX_ROOM_SIDE) + " a side is supported");
    // A room of 400 by 200 gives walls from (-200, -100) to (200, 100).
    level.rect = Rect{-rw / 2.0, -rh / 2.0, rw, rh};
    level.mid_room_on_tiled = Point{rx + rw / 2.0, ry + rh / 2.0};
    const Frame frame{level.mid_room_on_tiled.x, level.mid_room_on_tiled.y};
    // Built with its own centre as the frame, the room ends up at the origin.
    level.room = build_object(*room, frame);

    for (const json* list : lists) {
        for (const json& o : *list) {
            std::string type = object_type(o);
            // Objects without a type are dropped as well. The Player gets a pass of its own below.
            if (type.empty() || type == "Room" || type == "Player" || type == "Comment") continue;
            level.objects.push_back(build_object(o, frame));
        }
    }
    // The first Player in map order wins. A map without one is no error here: level.player just
    // stays empty.
    for (const json* list : lists) {
        for (const json& o : *list) {
            if (object_type(o) == "Player") {
                level.player = build_object(o, frame);
                break;
            }
        }
        if (level.player) break;
    }
    return level;
}

// One body for both the const and the plain of_type: decltype gives const pointers for a const
// level, and does not evaluate front(), so an empty vector is fine. Results come in map order, not
// in the order of `types`, and the break keeps an object from being listed twice when a type is
// repeated.
template <class Self>
auto find_of_type(Self& self, std::initializer_list<std::string_view> types) {
    std::vector<decltype(&self.objects.front())> out;
    for (auto& o : self.objects) {
        for (std::string_view t : types) {
            if (o.type == t) {
                out.push_back(&o);
                break;
            }
        }
    }
    return out;
}

// Names need not be unique: the first match in map order is returned, or null when there is none.
template <class Self>
auto find_by_name(Self& self, std::string_view object_name) {
    decltype(&self.objects.front()) found = nullptr;
    for (auto& o : self.objects) {
        if (o.name == object_name) {
            found = &o;
            break;
        }
    }
    return found;
}

}  // namespace

std::map<std::string, std::string> LevelObject::settable() const {
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : properties) {
        // A plain prefix test in which case counts: "OnEnter" is left out and "onEnter" stays. Any
        // property meant for a setter must therefore not begin with "On".
        if (!key.starts_with("On")) out.emplace(key, value);
    }
    return out;
}

std::vector<const LevelObject*> LevelData::of_type(std::initializer_list<std::string_view> types) const {
    return find_of_type(*this, types);
}
std::vector<LevelObject*> LevelData::of_type(std::initializer_list<std::string_view> types) {
    return find_of_type(*this, types);
}
const LevelObject* LevelData::by_name(std::string_view object_name) const {
    return find_by_name(*this, object_name);
}
LevelObject* LevelData::by_name(std::string_view object_name) { return find_by_name(*this, object_name); }

std::string level_path(const std::string& data_root, const std::string& name) {
    // Tested before the name becomes part of a path.
    if (!is_plain_name(name)) throw DataError("'" + name + "' is not a level name");
    return (std::filesystem::path(data_root) / "Exports" / "The Quorrel" / (name + ".json")).string();
}

LevelData parse_level(std::string_view json_text, const std::string& name) {
    // Measured on the raw text before a document is built, because later steps such as the dump in
    // property_text recurse into nested values.
    if (json_nesting(json_text) > MAX_NESTING)
        throw DataError(name + ": the level map nests lists or objects more than " +
                        std::to_string(MAX_NESTING) + " deep");
    json doc;
    try {
        doc = json::parse(json_text);
    } catch (const json::exception& e) {
        throw DataError(name + ": the level map is not valid JSON (" + e.what() + ")");
    }
    try {
        return read_level(doc, name);
    } catch (const ShapeError& e) {
        throw DataError(name + ": the level map is malformed: " + e.what());
    } catch (const json::exception& e) {
        throw DataError(name + ": the level map is malformed (" + e.what() + ")");
    }
}

LevelData load_level(const std::string& path, const std::string& name) {
    // "maps/cellar.json" without a name gives "cellar".
    std::string level_name = name.empty() ? std::filesystem::path(path).stem().string() : name;
    std::string text;
    try {
        text = read_text(path, Utf8Errors::strict);
    } catch (const FileNotFound& e) {
        throw FileNotFound(level_name + ": " + e.what());
    } catch (const DataError& e) {
        throw DataError(level_name + ": " + e.what());
    }
    // Kept outside the try block: parse_level puts the level name in front by itself, and the
    // handlers above would add it a second time.
    return parse_level(text, level_name);
}

}  // namespace quorrel
