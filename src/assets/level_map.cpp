#include "assets/level_map.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "assets/data_layer.h"
#include "assets/tiled_template.h"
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
// (bool, int, float, colour) in their own JSON form.
std::string property_text(const json& v) {
    if (v.is_null()) return {};
    if (v.is_string()) return v.get<std::string>();
    // Floats go through number_text instead of JSON's own number format. What is left is dumped as
    // JSON: true becomes "true" and 5 becomes "5".
    if (v.is_number_float()) return number_text(v.get<double>());
    return v.dump();
}

// A class-typed property (Tiled 1.9 and later) holds its members as an
// object; each member is a property of the object in its own right, as if it
// had been set one by one. Members never replace a property set directly.
void add_class_members(const json& members, std::map<std::string, std::string>& out, std::size_t depth = 0) {
    if (depth > MAX_NESTING) throw ShapeError("class properties nest too deep");
    for (const auto& [key, value] : members.items()) {
        if (value.is_object())
            add_class_members(value, out, depth + 1);
        else
            out.emplace(key, property_text(value));
    }
}

std::map<std::string, std::string> read_properties(const json& object) {
    std::map<std::string, std::string> out;
    const json* props = member(object, "properties");
    if (!props) return out;
    std::vector<const json*> classes;
    if (props->is_object()) {
        // The form of editors from before class types: a value is its text.
        for (const auto& [key, value] : props->items()) out[key] = property_text(value);
    } else {
        if (!props->is_array()) throw ShapeError("object properties are neither an object nor a list");
        // Tiled 1.x: [{"name": ..., "type": ..., "value": ...}, ...]
        for (const json& item : *props) {
            if (!item.is_object()) throw ShapeError("a property in the list is not an object");
            const json* key = member(item, "name");
            if (!key || !key->is_string()) throw ShapeError("a property in the list has no name");
            const json* value = member(item, "value");
            const json* type = member(item, "type");
            if (value && value->is_object() && type && *type == "class")
                classes.push_back(value);
            else
                out[key->get<std::string>()] = value ? property_text(*value) : std::string();
        }
    }
    for (const json* members : classes) add_class_members(*members, out);
    return out;
}

// One map object as it stands: where its layers put it and the template it
// was placed from, whose fields it keeps unless it sets them itself.
struct Placed {
    const json* object = nullptr;
    const json* from_template = nullptr;
    double offset_x = 0.0;
    double offset_y = 0.0;

    const json* field(const char* key) const {
        if (const json* v = member(*object, key)) return v;
        return from_template ? member(*from_template, key) : nullptr;
    }
    double number(const char* key) const {
        const json* v = field(key);
        if (!v) return 0.0;
        std::optional<double> d;
        if (v->is_number()) d = v->get<double>();
        if (v->is_string()) d = parse_decimal(v->get_ref<const std::string&>());
        return d && std::isfinite(*d) ? *d : 0.0;
    }
    std::string text(const char* key) const {
        const json* v = field(key);
        if (!v) return {};
        if (!v->is_string()) throw ShapeError(std::string("object '") + key + "' is not text");
        return v->get<std::string>();
    }
    bool flag(const char* key) const {
        const json* v = field(key);
        return v && v->is_boolean() && v->get<bool>();
    }
    // Tiled 1.9 wrote an object's type as "class"; later versions went back
    // to "type". Both are read so that maps from either editor work.
    // An instance that leaves its type empty keeps its template's.
    std::string type() const {
        for (const json* o : {object, from_template}) {
            if (!o) continue;
            std::string t = map_text(*o, "type", "object");
            if (t.empty()) t = map_text(*o, "class", "object");
            if (!t.empty()) return t;
        }
        return {};
    }
    double x() const { return number("x") + offset_x; }
    double y() const { return number("y") + offset_y; }
    std::map<std::string, std::string> properties() const {
        if (!from_template) return read_properties(*object);
        std::map<std::string, std::string> out = read_properties(*from_template);
        for (auto& [key, value] : read_properties(*object)) out[key] = std::move(value);
        return out;
    }
};

// One Frame has to serve all objects of a level, or the distances between them would be wrong.
struct Frame {
    double mx = 0.0;  // the room's centre in map pixels
    double my = 0.0;
};

std::string shape_of(const Placed& p) {
    if (p.field("polyline")) return "polyline";
    if (p.field("polygon")) return "polygon";
    if (p.flag("ellipse")) return "ellipse";
    if (p.flag("point")) return "point";
    if (p.field("text")) return "text";
    if (p.field("gid")) return "tile";
    return "rectangle";
}

LevelObject build_object(const Placed& placed, const Frame& f) {
    LevelObject o;
    o.type = placed.type();
    o.name = placed.text("name");
    const double tx = placed.x(), ty = placed.y();
    o.width = placed.number("width");
    o.height = placed.number("height");
    o.tiled_x = tx;
    o.tiled_y = ty;
    o.rotation = placed.number("rotation");
    o.shape = shape_of(placed);
    if (const json* t = member(*placed.object, "template"); t && t->is_string())
        o.template_file = t->get<std::string>();
    // The editor turns an object about its top-left corner, clockwise on a
    // map whose y grows downwards; its box and points turn with it.
    const double turn = o.rotation * std::numbers::pi / 180.0;
    const double c = std::cos(turn), s = std::sin(turn);
    auto on_map = [&](double px, double py) { return Point{tx + px * c - py * s, ty + px * s + py * c}; };
    const Point centre = on_map(o.width / 2.0, o.height / 2.0);
    o.x = centre.x - f.mx;
    o.y = -(centre.y - f.my);
    if (o.type == "Surface" || o.type == "ActionSurface") {
        // The game lays floors square to the map: a turned one keeps its
        // unturned box, which the checker points out. The map's top edge
        // becomes the rectangle's lowest y.
        o.rect = Rect{tx - f.mx, -(ty - f.my) - o.height, o.width, o.height};
    }
    if (const json* line = placed.field("polyline")) {
        if (!line->is_array()) throw ShapeError("polyline of '" + o.name + "' is not a list");
        for (const json& p : *line) {
            if (!p.is_object()) throw ShapeError("a polyline point of '" + o.name + "' is not an object");
            const Point at = on_map(map_number(p, "x"), map_number(p, "y"));
            o.polyline.push_back({at.x - f.mx, -(at.y - f.my)});
        }
    }
    if (const json* gid = placed.field("gid")) {
        if (gid->is_number_integer()) o.gid = gid->get<std::int64_t>();
    }
    if (const json* id = member(*placed.object, "id")) {
        if (id->is_number_integer()) o.id = id->get<std::int64_t>();
    }
    o.properties = placed.properties();
    o.triggers = parse_triggers(o.type, o.properties);
    return o;
}

// The templates a map's objects were placed from, each read once.
class Templates {
public:
    explicit Templates(std::string folder) : folder_(std::move(folder)) {}

    const json& get(const std::string& file, const json& instance) {
        auto it = read_.find(file);
        if (it != read_.end()) return it->second;
        return read_.emplace(file, read(file, instance)).first->second;
    }

private:
    json read(const std::string& file, const json& instance) const {
        std::string who = "an object";
        if (const json* n = member(instance, "name"); n && n->is_string() && !n->get<std::string>().empty())
            who = "object '" + n->get<std::string>() + "'";
        if (const json* id = member(instance, "id"); id && id->is_number_integer())
            who += " (id " + std::to_string(id->get<std::int64_t>()) + ")";
        const std::string uses = who + " is placed from the template " + file;
        if (folder_.empty())
            throw ShapeError(uses + ", which cannot be found from a map held only in memory");
        // Only a template, and only one beside the map or below a folder
        // near it: a map cannot have any other file read in its name.
        const std::filesystem::path given(file);
        const std::string ext = given.extension().string();
        if (given.is_absolute() || given.has_root_name() || !(ext == ".tx" || ext == ".tj" || ext == ".json"))
            throw ShapeError(uses +
                             "; a template is named relative to the map and ends in .tx, .tj or .json");
        const std::string path = (std::filesystem::path(folder_) / given).lexically_normal().string();
        std::string text;
        try {
            text = read_text(path, Utf8Errors::strict);
        } catch (const FileNotFound&) {
            throw ShapeError(uses + ", which does not exist (" + path + ")");
        } catch (const DataError& e) {
            throw ShapeError(uses + ", which cannot be read (" + e.what() + ")");
        }
        try {
            return read_template_object(text, path);
        } catch (const DataError& e) {
            throw ShapeError(uses + ": " + e.what());
        }
    }

    std::string folder_;
    std::map<std::string, json> read_;
};

double layer_offset(const json& layer, const char* key) { return map_number(layer, key); }

// Every object of the layers that hold level objects, in map order: the
// object layers at the top and, depth first, those inside group layers.
void collect_objects(const json& layers, double ox, double oy, std::size_t depth, Templates& templates,
                     std::vector<std::string>& skipped, std::vector<Placed>& out) {
    if (!layers.is_array()) throw ShapeError("'layers' is not a list");
    if (depth > MAX_NESTING) throw ShapeError("group layers nest too deep");
    for (const json& layer : layers) {
        if (!layer.is_object()) throw ShapeError("a layer is not an object");
        const json* type = member(layer, "type");
        if (!type || (*type != "objectgroup" && *type != "group")) continue;
        std::string name = map_text(layer, "name", "layer");
        if (name == "ToolBar") {  // the editor's stencil palette, not the level
            skipped.push_back(name);
            continue;
        }
        const double x = ox + layer_offset(layer, "offsetx"), y = oy + layer_offset(layer, "offsety");
        if (*type == "group") {
            if (const json* inner = member(layer, "layers"))
                collect_objects(*inner, x, y, depth + 1, templates, skipped, out);
            continue;
        }
        const json* objects = member(layer, "objects");
        if (!objects) continue;
        if (!objects->is_array()) throw ShapeError("objects of layer '" + name + "' are not a list");
        for (const json& o : *objects) {
            if (!o.is_object()) throw ShapeError("an object of layer '" + name + "' is not an object");
            Placed p{&o, nullptr, x, y};
            if (const json* t = member(o, "template")) {
                if (!t->is_string()) throw ShapeError("an object's 'template' is not text");
                p.from_template = &templates.get(t->get<std::string>(), o);
            }
            out.push_back(p);
        }
    }
}

LevelData read_level(const json& doc, const std::string& name, const std::string& folder) {
    LevelData level;
    level.name = name;
    if (!doc.is_object()) throw ShapeError("the map is not a JSON object");
    Templates templates(folder);
    std::vector<Placed> placed;
    if (const json* layers = member(doc, "layers"))
        collect_objects(*layers, 0.0, 0.0, 0, templates, level.skipped_layers, placed);

    const Placed* room = nullptr;
    for (const Placed& p : placed) {
        if (p.type() == "Room") {
            room = &p;
            break;
        }
    }
    if (!room) throw DataError(name + ": no Room object; cannot establish level frame");

    double rx = room->x(), ry = room->y();
    double rw = room->number("width"), rh = room->number("height");
    // A room without area can never be won, and one past the bound is no room
    // a player could cross; unreadable sizes read as 0 and land here too.
    if (!(rw > 0.0 && rh > 0.0))
        throw DataError(name + ": the Room must have a width and a height above 0 (it has " +
                        number_text(rw) + " by " + number_text(rh) + ")");
    if (rw > MAX_ROOM_SIDE || rh > MAX_ROOM_SIDE)
        throw DataError(name + ": the Room is " + number_text(rw) + " by " + number_text(rh) +
                        " units; at most " + number_text(MAX_ROOM_SIDE) + " a side is supported");
    level.rect = Rect{-rw / 2.0, -rh / 2.0, rw, rh};
    level.mid_room_on_tiled = Point{rx + rw / 2.0, ry + rh / 2.0};
    const Frame frame{level.mid_room_on_tiled.x, level.mid_room_on_tiled.y};
    level.room = build_object(*room, frame);

    for (const Placed& p : placed) {
        std::string type = p.type();
        if (type.empty() || type == "Room" || type == "Player" || type == "Comment") continue;
        level.objects.push_back(build_object(p, frame));
    }
    for (const Placed& p : placed) {
        if (p.type() == "Player") {
            level.player = build_object(p, frame);
            break;
        }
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

LevelData parse_level(std::string_view json_text, const std::string& name, const std::string& folder) {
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
        return read_level(doc, name, folder);
    } catch (const ShapeError& e) {
        throw DataError(name + ": the level map is malformed: " + e.what());
    } catch (const json::exception& e) {
        throw DataError(name + ": the level map is malformed (" + e.what() + ")");
    }
}

LevelData load_level(const std::string& path, const std::string& name) {
    std::string level_name = name.empty() ? std::filesystem::path(path).stem().string() : name;
    std::string text;
    try {
        text = read_text(path, Utf8Errors::strict);
    } catch (const FileNotFound& e) {
        throw FileNotFound(level_name + ": " + e.what());
    } catch (const DataError& e) {
        throw DataError(level_name + ": " + e.what());
    }
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    return parse_level(text, level_name, folder.empty() ? "." : folder.string());
}

}  // namespace quorrel
