#include "save/progress.h"

#include <exception>
#include <nlohmann/json.hpp>
#include <optional>

#include "save/save_queue.h"
#include "util/data_names.h"

namespace quorrel {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Candidate {
    std::optional<json> object;  // set when the file is usable
    std::string bytes;
    bool present = false;  // something is at the path, usable or not
};

Candidate read_candidate(const fs::path& path) {
    FileRead file = read_player_file(path);
    if (file.state == FileState::missing) return {};
    if (file.state != FileState::read) return {std::nullopt, {}, true};
    return {parse_json_object(file.bytes), std::move(file.bytes), true};
}

// Keys are never removed, so the older copy can only fill gaps.
void take_missing_keys(json& into, const json& from) {
    for (const auto& [key, value] : from.items()) {
        if (!into.contains(key)) into[key] = value;
    }
}

bool truthy(const json& v) {
    switch (v.type()) {
        case json::value_t::boolean:
            return v.get<bool>();
        case json::value_t::number_integer:
            return v.get<json::number_integer_t>() != 0;
        case json::value_t::number_unsigned:
            return v.get<json::number_unsigned_t>() != 0;
        case json::value_t::number_float:
            return v.get<double>() != 0.0;
        case json::value_t::string:
            return !v.get_ref<const std::string&>().empty();
        case json::value_t::array:
        case json::value_t::object:
            return !v.empty();
        default:
            return false;
    }
}

// Takes into `values` what another copy of the game wrote meanwhile.
void write_progress(const fs::path& path, json& values, const WriteHook& hook) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    pass_step(hook, WriteStep::folder_created);

    // Another copy of the game may have written keys since we loaded.
    Candidate current = read_candidate(path);
    if (current.object) take_missing_keys(values, *current.object);
    pass_step(hook, WriteStep::current_read);

    const fs::path temp = with_suffix(path, ".tmp");
    write_durably(temp, player_json_text(values), hook, WriteStep::temp_half_written,
                  WriteStep::temp_written);

    // Only a usable file becomes the backup: copying a damaged one would
    // destroy the good backup it was being repaired from. The damaged one
    // is the player's, so it goes aside rather than under the new file.
    if (current.object) {
        write_durably(with_suffix(path, ".bak"), current.bytes, hook, WriteStep::backup_half_written,
                      WriteStep::backup_written);
    } else if (current.present) {
        keep_aside(path);
    }
    replace_durably(temp, path, hook);
}

}  // namespace

GameProgress::GameProgress(fs::path file, std::string app_name)
    : path_(std::move(file)),
      app_name_(std::move(app_name)),
      values_(std::make_unique<json>(json::object())) {
    load();
}

GameProgress::~GameProgress() = default;

GameProgress& GameProgress::load() {
    if (path_.empty()) return *this;  // nothing to read; the run's progress stays
    (*values_) = json::object();
    report_ = {};
    Candidate main = read_candidate(path_);
    Candidate backup = read_candidate(with_suffix(path_, ".bak"));
    if (main.object) {
        (*values_) = std::move(*main.object);
        // Repairs a save that lost keys while its backup still has them.
        if (backup.object) take_missing_keys((*values_), *backup.object);
    } else {
        report_.main_damaged = main.present;
        if (backup.object) {
            (*values_) = std::move(*backup.object);
            report_.from_backup = true;
        }
    }
    for (std::string_view key : {LAST_LEVEL_UNLOCKED, LAST_PLAYLIST}) {
        auto it = values_->find(std::string(key));
        if (it != values_->end() && it->is_string() && !it->get_ref<const std::string&>().empty() &&
            !is_plain_name(it->get_ref<const std::string&>()))
            report_.name_refused = true;
    }
    return *this;
}

void GameProgress::synchronize() {
    if (path_.empty()) return;
    if (queue_) {
        // The write works on its own copy: the game goes on changing the map.
        queue_->submit(path_, [path = path_, values = *values_, hook = hook_]() mutable {
            write_progress(path, values, hook);
        });
        return;
    }
    try {
        write_progress(path_, *values_, hook_);
    } catch (const std::exception&) {
        // A save that cannot be written (read-only folder, full disk) must not
        // end the game; the map keeps its values and the next change retries.
    }
}

void GameProgress::player_did_complete_level(const std::string& level) {
    (*values_)[level + "_completed"] = true;
    synchronize();
}

bool GameProgress::is_level_completed(const std::string& level) const { return truth(level + "_completed"); }

void GameProgress::player_did_win_level(const std::string& level, const std::string& next) {
    (*values_)[level + "_completed"] = true;
    unlock(next);
    synchronize();
}

void GameProgress::player_did_unlock_level(const std::string& level) {
    unlock(level);
    synchronize();
}

void GameProgress::unlock(const std::string& level) {
    if (!is_level_unlocked(level)) (*values_)[std::string(LAST_LEVEL_UNLOCKED)] = level;
    (*values_)[level + "_locked"] = true;
}

bool GameProgress::is_level_unlocked(const std::string& level) const { return truth(level + "_locked"); }

std::string GameProgress::last_unlocked_level() const { return text_or_first_level(LAST_LEVEL_UNLOCKED); }

void GameProgress::save_last_playlist(const std::string& level) {
    (*values_)[std::string(LAST_PLAYLIST)] = level;
    synchronize();
}

std::string GameProgress::get_last_playlist() const { return text_or_first_level(LAST_PLAYLIST); }

void GameProgress::save_skippable_sound(const std::string& sound_name) {
    if (sound_name.empty()) return;
    (*values_)[sound_name] = true;
    synchronize();
}

bool GameProgress::can_skip_sound(const std::string& sound_name) const { return truth(sound_name); }

std::string GameProgress::first_level() const {
    // Every build of the game so far starts its story in the same level.
    return std::string(FIRST_LEVEL);
}

bool GameProgress::truth(const std::string& key) const {
    auto it = (*values_).find(key);
    return it != (*values_).end() && truthy(*it);
}

std::string GameProgress::text_or_first_level(std::string_view key) const {
    auto it = (*values_).find(std::string(key));
    // A hand-edited name that could not be a level's file ("../x", a
    // folder, a NUL) would fail every start; the first level never does.
    if (it != (*values_).end() && it->is_string() && is_plain_name(it->get_ref<const std::string&>())) {
        return it->get<std::string>();
    }
    return first_level();
}

}  // namespace quorrel
