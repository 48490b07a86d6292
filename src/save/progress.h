#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <memory>
#include <nlohmann/json_fwd.hpp>

#include "save/player_file.h"

namespace quorrel {

class SaveQueue;

// What the game remembers between runs: levels completed and unlocked, how
// far the player has got, the level last played and the narration lines
// heard to the end. One flat JSON object, rewritten whole on every change.
//
// Beside the file live `<file>.bak` (the copy before the last write) and,
// while writing, `<file>.tmp`. A write only ever adds keys to what is on
// disk, so two copies of the progress never erase each other's work, and a
// write that fails is dropped: the game plays on from memory.
class GameProgress {
public:
    // What the last `load` met, for the player to be told.
    struct LoadReport {
        bool main_damaged = false;  // the file is there but could not be used
        bool from_backup = false;   // ... and its backup was loaded instead
        bool name_refused = false;  // a stored level name could not be a level's
    };

    static constexpr std::string_view APP_NAME = "The Quorrel";
    static constexpr std::string_view FIRST_LEVEL = "quorRel_1";
    static constexpr std::string_view LAST_LEVEL_UNLOCKED = "lastLevelUnlocked";
    // Spelled with this capital L in every existing save.
    static constexpr std::string_view LAST_PLAYLIST = "lastPLaylist";

    // Reads `file` at once. An empty path keeps everything in memory.
    explicit GameProgress(std::filesystem::path file, std::string app_name = std::string(APP_NAME));
    virtual ~GameProgress();
    GameProgress(const GameProgress&) = delete;
    GameProgress& operator=(const GameProgress&) = delete;

    // Replaces the map with the file's content, falling back to the backup.
    GameProgress& load();
    // Writes the map now; never throws.
    void synchronize();

    void player_did_complete_level(const std::string& level);
    // A win: `level` completed and `next` unlocked, in one write.
    void player_did_win_level(const std::string& level, const std::string& next);
    bool is_level_completed(const std::string& level) const;
    // Unlocking a level again never moves `lastLevelUnlocked` back.
    void player_did_unlock_level(const std::string& level);
    // The key reads backwards: `<level>_locked` true means the level may be played.
    bool is_level_unlocked(const std::string& level) const;
    std::string last_unlocked_level() const;
    void save_last_playlist(const std::string& level);
    std::string get_last_playlist() const;
    void save_skippable_sound(const std::string& sound_name);
    bool can_skip_sound(const std::string& sound_name) const;

    const std::filesystem::path& path() const { return path_; }
    const std::string& app_name() const { return app_name_; }
    const nlohmann::json& values() const { return *values_; }
    std::string first_level() const;
    const LoadReport& load_report() const { return report_; }

    // From now on writes go through `queue` (off the caller's thread);
    // without one they are done before the change returns.
    void set_save_queue(SaveQueue* queue) { queue_ = queue; }
    // Lets a test stop or fail a write between any two of its steps.
    void set_write_hook(WriteHook hook) { hook_ = std::move(hook); }

private:
    bool truth(const std::string& key) const;
    void unlock(const std::string& level);
    std::string text_or_first_level(std::string_view key) const;

    std::filesystem::path path_;
    std::string app_name_;
    std::unique_ptr<nlohmann::json> values_;  // always an object
    SaveQueue* queue_ = nullptr;
    WriteHook hook_;
    LoadReport report_;
};

// The same rules with nothing read or written, for headless runs.
class InMemoryProgress : public GameProgress {
public:
    InMemoryProgress() : GameProgress(std::filesystem::path()) {}
};

}  // namespace quorrel
