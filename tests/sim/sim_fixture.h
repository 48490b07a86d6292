#pragma once

// Small game data trees for simulator and autopilot tests: Tiled maps
// written from positions in level units, playlists, and silent WAV files of
// exact lengths, all in a temporary folder that goes with the fixture.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/geometry.h"

namespace quorrel::simtest {

namespace fs = std::filesystem;

// Tiled 1.x JSON; positions are given in level units (origin at the room's
// centre, y forwards) and turned into map pixels here.
class Map {
public:
    using Props = std::vector<std::pair<std::string, std::string>>;

    Map(double width, double height, Props room_props = {}) : mx_(width / 2), my_(height / 2) {
        add("Room", "room", 0, 0, width, height, room_props);
    }
    Map& player(Point at, Props props = {}) { return point("Player", "player", at, props); }
    Map& surface(const std::string& name, Rect r, Props props = {}) {
        return add("Surface", name, r.x + mx_, my_ - r.y - r.height, r.width, r.height, props);
    }
    Map& agent(const std::string& type, const std::string& name, Point at, Props props = {}) {
        return point(type, name, at, props);
    }
    Map& path(const std::string& name, const std::vector<Point>& points) {
        nlohmann::json line = nlohmann::json::array();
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
    Map& point(const std::string& type, const std::string& name, Point at, const Props& props) {
        return add(type, name, at.x + mx_, my_ - at.y, 0, 0, props);
    }
    Map& add(const std::string& type, const std::string& name, double x, double y, double w, double h,
             const Props& props) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& [k, v] : props) list.push_back({{"name", k}, {"type", "string"}, {"value", v}});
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

// 16-bit mono silence at 22050 Hz lasting `seconds`.
inline void write_wav(const fs::path& path, double seconds) {
    fs::create_directories(path.parent_path());
    const std::uint32_t rate = 22050;
    const auto frames = static_cast<std::uint32_t>(seconds * rate + 0.5);
    const std::uint32_t data = frames * 2;
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    u32(36 + data);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    f.write("data", 4);
    u32(data);
    const std::vector<char> zeros(data, 0);
    f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

struct SoundFile {
    std::string name;
    double seconds = 1.0;
    bool spatialized = false;
    std::string folder = "quorrel_sounds/effects";
};

// A game data folder in the system's temporary folder, removed at the end.
class GameTree {
public:
    GameTree() {
        std::random_device rd;
        root = fs::temp_directory_path() / ("quorrel_sim_" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(root);
    }
    ~GameTree() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    GameTree(const GameTree&) = delete;
    GameTree& operator=(const GameTree&) = delete;

    void level(const std::string& name, const Map& map) const {
        const fs::path p = root / "Exports" / "The Quorrel" / (name + ".json");
        fs::create_directories(p.parent_path());
        std::ofstream(p) << map.json();
    }

    // Declares the sounds (writing their files) and the included playlists.
    void playlist(const std::string& name, const std::vector<SoundFile>& sounds,
                  const std::vector<std::string>& includes = {}, bool write_files = true) const {
        std::string text = "(playlist\n  (name " + name + ")\n";
        for (const auto& s : sounds) {
            text += "  (sound (spatialized " + std::string(s.spatialized ? "true" : "false") +
                    ") (bundle (path " + s.folder + ") (name " + s.name + ") (extension wav)))\n";
            if (write_files) write_wav(root / s.folder / (s.name + ".wav"), s.seconds);
        }
        for (const auto& inc : includes) text += "  (playlist (name " + inc + ".S3DPlayListModel#0))\n";
        text += ")\n";
        const fs::path p = root / "meta" / "S3DPlayListModel" / (name + ".S3DPlayListModel#0.sexp");
        fs::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }

    std::string str() const { return root.string(); }

    fs::path root;
};

}  // namespace quorrel::simtest
