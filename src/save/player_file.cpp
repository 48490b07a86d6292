#include "save/player_file.h"

#include <nlohmann/json.hpp>

#include "util/nesting.h"

namespace quorrel {

namespace fs = std::filesystem;

std::optional<nlohmann::json> parse_json_object(const std::string& bytes) {
    // A file nested past any real one is as unusable as a damaged one, and
    // refusing it early keeps it away from code that walks values recursively.
    if (json_nesting(bytes) > MAX_NESTING) return std::nullopt;
    // The parser rejects ill-formed UTF-8 inside strings, which is the only
    // place it could hide in valid JSON.
    nlohmann::json value = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

std::string player_json_text(const nlohmann::json& value) {
    return value.dump(2, ' ', /*ensure_ascii=*/true, nlohmann::json::error_handler_t::replace) + "\n";
}

void pass_step(const WriteHook& hook, WriteStep step) {
    if (hook && !hook(step)) throw WriteStopped{};
}

bool holds_json_object(const FileRead& read) {
    return read.state == FileState::read && parse_json_object(read.bytes).has_value();
}

bool damaged_file(const FileRead& read, const UsableCheck& usable) {
    return read.state != FileState::missing && !usable(read);
}

void write_atomically(const fs::path& path, const std::string& bytes, const WriteHook& hook,
                      const UsableCheck& usable) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    pass_step(hook, WriteStep::folder_created);
    const bool keep_current = usable && damaged_file(read_player_file(path), usable);
    const fs::path temp = with_suffix(path, ".tmp");
    write_durably(temp, bytes, hook, WriteStep::temp_half_written, WriteStep::temp_written);
    // Only once the new file is whole, so a failed write loses nothing.
    if (keep_current) keep_aside(path);
    replace_durably(temp, path, hook);
}

std::optional<fs::path> keep_aside(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return std::nullopt;
    fs::path aside = with_suffix(path, ".damaged");
    for (int n = 2; fs::exists(fs::symlink_status(aside, ec)); ++n) {
        aside = with_suffix(path, (".damaged-" + std::to_string(n)).c_str());
    }
    // A second name for the file keeps it where it is until the new one
    // replaces it, so a stop in between leaves the player's file in place;
    // what cannot have a second name (a folder) is moved.
    fs::create_hard_link(path, aside, ec);
    if (ec) fs::rename(path, aside);
    return aside;
}

fs::path with_suffix(const fs::path& path, const char* suffix) {
    fs::path result = path;
    result += suffix;
    return result;
}

}  // namespace quorrel
