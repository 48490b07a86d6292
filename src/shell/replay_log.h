#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace quorrel {

// The inputs of the level being played, written as they happen in the
// simulator's script format (game time, then "foot L", "turn RADIANS" or
// "skip"), so that a player's report replays exactly with
// `quorrel-sim LEVEL --input last-play.txt`. Each play of a level starts the
// file afresh. The file is flushed after every frame that added to it, so a
// crash keeps what led up to it. A file that cannot be written costs only
// the log: the game plays on.
class ReplayLog {
public:
    static constexpr std::string_view FILE_NAME = "last-play.txt";

    // Writes into `path`; an empty path keeps nothing.
    explicit ReplayLog(std::filesystem::path path);

    // A new play of `level`, whose random draws start from `seed`, loaded
    // at game time `started`. The simulator starts every level at time 0,
    // so the file holds times since the load rather than the run's.
    void begin(const std::string& level, std::uint64_t seed, double started = 0.0);
    void foot(double time, std::string_view which);
    void turn(double time, double radians);
    void skip(double time);
    // Pushes what the frame added out to the file.
    void flush();

    const std::filesystem::path& path() const { return path_; }
    bool writing() const { return out_.is_open() && out_.good(); }

private:
    void line(double time, const std::string& command);

    std::filesystem::path path_;
    std::ofstream out_;
    double started_ = 0.0;
    bool dirty_ = false;
};

}  // namespace quorrel
