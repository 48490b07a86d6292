/*
 * Keeps one number in a JSON file shared with other settings. Loading falls back to the default at
 * each failed step and clamps what is left, while saving rereads the file, changes its own key and
 * rewrites it whole.
 */
#include "save/master_volume.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>
#include <optional>

#include "save/player_file.h"
#include "save/save_queue.h"
#include "util/convert.h"

namespace quorrel {

double clamp_master_volume(double volume) { return std::clamp(volume, MIN_MASTER_VOLUME, MAX_MASTER_VOLUME); }

double load_master_volume(const std::string& path) {
    const FileRead read = read_player_file(path);
    if (read.state != FileState::read) return DEFAULT_MASTER_VOLUME;
    const auto object = parse_json_object(read.bytes);
    if (!object) return DEFAULT_MASTER_VOLUME;
    const auto it = object->find("master_volume");
    if (it == object->end()) return DEFAULT_MASTER_VOLUME;
    std::optional<double> value;
    if (it->is_number()) value = it->get<double>();
    if (it->is_string()) value = parse_decimal(it->get<std::string>());
    // NaN has to be caught here, as std::clamp would return it unchanged.
    if (!value || std::isnan(*value)) return DEFAULT_MASTER_VOLUME;
    return clamp_master_volume(*value);
}

namespace {

// Does not clamp: a volume of 20 is stored as 20 and comes back from loading as 8.
void write_master_volume(const std::string& path, double volume) {
    nlohmann::json object = nlohmann::json::object();
    const FileRead read = read_player_file(path);
    if (read.state == FileState::read) {
        if (auto existing = parse_json_object(read.bytes)) object = std::move(*existing);
    }
    // Four decimals: 0.123456 becomes 1234.56, rounds to 1235 and is stored as 0.1235.
    object["master_volume"] = std::round(volume * 10000.0) / 10000.0;
    std::string text = player_json_text(object);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    write_atomically(path, text, {}, holds_json_object);
}

}  // namespace

void save_master_volume(const std::string& path, double volume, SaveQueue* queue) {
    if (queue) {
        // The job holds its own copies, so it does not depend on the caller's string.
        queue->submit(path, [path, volume] { write_master_volume(path, volume); });
        return;
    }
    try {
        write_master_volume(path, volume);
    } catch (const std::exception&) {
        // The volume is a comfort setting: an unwritable file keeps it for this run only.
    }
}

}  // namespace quorrel
