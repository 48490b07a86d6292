#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/trigger.h"
#include "util/geometry.h"

namespace quorrel {

// One placed object of a level map, moved into level units: the origin is
// the room's centre and y grows forwards (the map's y grows downwards).
struct LevelObject {
    std::string type;
    std::string name;
    double x = 0.0;  // centre of the object's box
    double y = 0.0;
    double width = 0.0;  // box size; level units are map pixels
    double height = 0.0;
    std::map<std::string, std::string> properties;  // triggers included, as read
    std::vector<Trigger> triggers;
    std::vector<Point> polyline;
    std::optional<Rect> rect;  // floors only (Surface, ActionSurface)
    std::optional<std::int64_t> gid;
    std::optional<std::int64_t> id;  // the editor's object id, for messages a level maker can follow
    double tiled_x = 0.0;            // the map position, top-left of the box, layer offsets added
    double tiled_y = 0.0;
    double rotation = 0.0;  // degrees clockwise about the box's top-left corner, as the editor turns it
    // How the object was drawn: rectangle, ellipse, point, polygon, polyline,
    // text or tile. The game reads every object as its box, a Path as its
    // polyline, so only a maker's checker cares.
    std::string shape = "rectangle";
    std::string template_file;  // the editor template it was placed from, as the map names it

    Point position() const { return {x, y}; }
    bool contains(const Point& p) const { return rect && rect->contains(p); }
    bool contains(double px, double py) const { return contains(Point{px, py}); }
    // Every property that is not a trigger: what the property setters get.
    std::map<std::string, std::string> settable() const;

    friend bool operator==(const LevelObject&, const LevelObject&) = default;
};

// One level as the map describes it, before anything is built from it.
struct LevelData {
    std::string name;
    Rect rect;                // the walls: the room's box around the origin
    Point mid_room_on_tiled;  // the room's centre in map pixels
    std::optional<LevelObject> room;
    std::optional<LevelObject> player;
    std::vector<LevelObject> objects;  // everything else, in map order
    std::vector<std::string> skipped_layers;

    std::vector<const LevelObject*> of_type(std::initializer_list<std::string_view> types) const;
    std::vector<LevelObject*> of_type(std::initializer_list<std::string_view> types);
    const LevelObject* by_name(std::string_view object_name) const;
    LevelObject* by_name(std::string_view object_name);
    bool contains(const Point& p) const { return rect.contains(p); }
    bool contains(double px, double py) const { return contains(Point{px, py}); }

    friend bool operator==(const LevelData&, const LevelData&) = default;
};

// The longest side a Room may have, in level units (map pixels): 200,000
// steps of 5 units, far past any level, and small enough that everything
// sized from the room stays within what the game can count.
constexpr double MAX_ROOM_SIDE = 1'000'000.0;

// Exports/The Quorrel/<name>.json below the data root. Level names come
// from level data: a name that is not a plain file name is a DataError.
std::string level_path(const std::string& data_root, const std::string& name);

// Reads a map through the data layer. `name` defaults to the file's base
// name. Objects inside group layers count, moved by every layer offset on
// the way down; an object placed from an editor template takes what it does
// not set itself from the template, found relative to the map's folder.
// Every failure (missing file, bad UTF-8, bad JSON, wrong shapes, no room, a
// template that cannot be read) is a DataError whose text starts with the
// level name; a missing map is still a FileNotFound.
LevelData load_level(const std::string& path, const std::string& name = "");

// The same from JSON text already in memory; templates are looked for in
// `folder`, and a map that uses one without a folder fails.
LevelData parse_level(std::string_view json_text, const std::string& name, const std::string& folder = "");

}  // namespace quorrel
