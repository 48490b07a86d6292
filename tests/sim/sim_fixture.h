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

#include "support/tiled_map.h"
#include "support/wav_file.h"
#include "util/geometry.h"

namespace quorrel::simtest {

namespace fs = std::filesystem;

// Tiled 1.x JSON written from positions in level units.
using Map = testing_support::TiledMap;

// 16-bit mono silence at 22050 Hz lasting `seconds`.
inline void write_wav(const fs::path& path, double seconds) {
    const int rate = 22050;
    const auto frames = static_cast<std::size_t>(seconds * rate + 0.5);
    testing_support::write_wav(path, 1, rate, std::vector<std::int16_t>(frames, 0));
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
