/*
 * Builds a map document in memory for tests that think in level coordinates, with the origin in
 * the middle and y pointing up, while the document has its origin at the top left and y pointing
 * down. The constructor keeps half the map's size, and the placing methods use it to shift and
 * flip what they are given. They all end in add(), which appends one object and returns the map so
 * that calls chain. json() then wraps the collected objects in a single layer.
 */
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "util/geometry.h"

namespace quorrel::testing_support {

// Writes Tiled 1.x JSON (list-form properties) from positions given in level
// units, so a test reads in the same frame as the code it checks.
class TiledMap {
public:
    using Props = std::vector<std::pair<std::string, std::string>>;

    TiledMap(double width, double height, Props room_props = {}) : mx_(width / 2), my_(height / 2) {
        add("Room", "room", 0, 0, width, height, room_props);
    }
    TiledMap& player(Point at, Props props = {}) { return point("Player", "player", at, props); }
    TiledMap& surface(const std::string& name, Rect r, Props props = {},
                      const std::string& type = "Surface") {
        // The rectangle's y is its lower edge, but the stored y is the upper one, so the height
        // comes off too. On a 20 by 10 map, x -2, y 1, width 4, height 2 is stored at x 8, y 5 - 1
        // - 2 = 2.
        return add(type, name, r.x + mx_, my_ - r.y - r.height, r.width, r.height, props);
    }
    TiledMap& agent(const std::string& type, const std::string& name, Point at, Props props = {}) {
        return point(type, name, at, props);
    }
    TiledMap& path(const std::string& name, const std::vector<Point>& points) {
        nlohmann::json line = nlohmann::json::array();
        // Polyline points are relative to their object, which sits at the map's middle, so only y
        // is flipped.
        for (const Point& p : points) line.push_back({{"x", p.x}, {"y", -p.y}});
        add("Path", name, mx_, my_, 0, 0, {});
        objects_.back()["polyline"] = line;
        return *this;
    }
    std::string json() const {
        nlohmann::json doc = {
            {"type", "map"},
            {"layers", {{{"type", "objectgroup"}, {"name", "Objects"}, {"objects", objects_}}}}};
        return doc.dump();
    }

private:
    TiledMap& point(const std::string& type, const std::string& name, Point at, const Props& props) {
        return add(type, name, at.x + mx_, my_ - at.y, 0, 0, props);
    }
    TiledMap& add(const std::string& type, const std::string& name, double x, double y, double w, double h,
                  const Props& props) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [k, v] : props) list.push_back({{"name", k}, {"type", "string"}, {"value", v}});
        // Ids start at 1, which the room takes.
        objects_.push_back({{"id", objects_.size() + 1},
                            {"type", type},
                            {"name", name},
                            {"x", x},
                            {"y", y},
                            {"width", w},
                            {"height", h},
                            {"properties", list}});
        return *this;
    }

    double mx_, my_;
    nlohmann::json objects_ = nlohmann::json::array();
};

}  // namespace quorrel::testing_support
