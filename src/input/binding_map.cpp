#include "input/binding_map.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>

#include <nlohmann/json.hpp>

#include "save/save_queue.h"
#include "util/paths.h"

namespace quorrel {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

enum class VersionRead { current, stale, unreadable };

// Digits only, leading zeros ignored; a number too long for any integer
// type is still simply "not 1".
VersionRead version_of_digits(std::string_view text, int wanted) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return VersionRead::stale;  // empty text counts as 0
    text.remove_prefix(first);
    text.remove_suffix(text.size() - 1 - text.find_last_not_of(" \t\r\n"));
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return VersionRead::unreadable;
    }
    text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
    return text == std::to_string(wanted) ? VersionRead::current : VersionRead::stale;
}

// A missing, empty, zero or false version counts as 0, a fraction is
// truncated, and text of digits is read as its number. Anything else (other
// text, a list, an object) cannot be a version at all: the file is treated
// as unreadable rather than overwritten, so whatever the player wrote in it
// survives for them to mend.
VersionRead read_version(const json& file, int wanted) {
    auto it = file.find(VERSION_KEY);
    if (it == file.end() || it->is_null()) return VersionRead::stale;
    const json& v = *it;
    if (v.is_boolean()) return v.get<bool>() && wanted == 1 ? VersionRead::current : VersionRead::stale;
    if (v.is_number_integer()) {
        return v.is_number_unsigned()
                   ? (v.get<std::uint64_t>() == static_cast<std::uint64_t>(wanted) ? VersionRead::current
                                                                                   : VersionRead::stale)
                   : (v.get<std::int64_t>() == wanted ? VersionRead::current : VersionRead::stale);
    }
    if (v.is_number_float()) {
        return std::trunc(v.get<double>()) == static_cast<double>(wanted) ? VersionRead::current
                                                                          : VersionRead::stale;
    }
    if (v.is_string()) return version_of_digits(v.get_ref<const std::string&>(), wanted);
    return VersionRead::unreadable;
}

// The names a hand-edited list holds: text in lower case, numbers as they
// are written (a "1" key typed without quotes); anything else names nothing.
std::vector<std::string> names_in(const json& list) {
    std::vector<std::string> names;
    for (const json& item : list) {
        if (item.is_string()) {
            names.push_back(lower_ascii(item.get_ref<const std::string&>()));
        } else if (item.is_number()) {
            names.push_back(lower_ascii(item.dump()));
        }
    }
    return names;
}

}  // namespace

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

BindingMap::BindingMap(const Bindings& defaults, int version, std::string_view file_name)
    : BindingMap(defaults, defaults, version, file_name) {}

BindingMap::BindingMap(const Bindings& defaults, const Bindings& bindings, int version,
                       std::string_view file_name)
    : defaults_(defaults), bindings_(bindings), version_(version), file_name_(file_name) {}

std::vector<std::string> BindingMap::actions_for(std::string_view name) const {
    const std::string wanted = lower_ascii(name);
    std::vector<std::string> actions;
    for (const auto& [action, names] : bindings_) {
        for (const std::string& n : names) {
            if (lower_ascii(n) == wanted) {
                actions.push_back(action);
                break;
            }
        }
    }
    return actions;
}

std::vector<std::string> BindingMap::names_for(ActionRef action) const {
    for (const auto& [a, names] : bindings_) {
        if (a == action.value()) return names;
    }
    return {};
}

void BindingMap::bind(ActionRef action, const std::vector<std::string>& names) {
    std::vector<std::string> lowered;
    lowered.reserve(names.size());
    for (const std::string& n : names) lowered.push_back(lower_ascii(n));
    for (auto& [a, bound] : bindings_) {
        if (a == action.value()) {
            bound = std::move(lowered);
            return;
        }
    }
    bindings_.emplace_back(std::string(action.value()), std::move(lowered));
}

std::map<std::string, std::vector<std::string>> BindingMap::conflicts(std::span<const Action> among) const {
    std::map<std::string, std::vector<std::string>> by_name;
    for (const auto& [action, names] : bindings_) {
        // Named, not captured as it stands: clang 14 (the fuzz build's) cannot capture a binding.
        const bool counted = std::any_of(among.begin(), among.end(),
                                         [&key = action](Action a) { return action_value(a) == key; });
        if (!counted) continue;
        for (const std::string& n : names) {
            std::vector<std::string>& actions = by_name[lower_ascii(n)];
            if (std::find(actions.begin(), actions.end(), action) == actions.end()) actions.push_back(action);
        }
    }
    std::erase_if(by_name, [](const auto& entry) { return entry.second.size() < 2; });
    return by_name;
}

std::string BindingMap::file_text() const {
    json file = json::object();
    for (const auto& [action, names] : bindings_) file[action] = names;
    file[std::string(VERSION_KEY)] = version_;
    return player_json_text(file);
}

fs::path BindingMap::save(const std::optional<fs::path>& to) const {
    const fs::path file = to ? *to : path_ ? *path_ : default_file();
    const int version = version_;
    // A file this map could not use is the player's to mend: it goes aside.
    auto write = [file, text = file_text(), hook = hook_, version] {
        write_atomically(file, text, hook, [version](const FileRead& read) {
            if (read.state != FileState::read || read.bytes.size() > MAX_BINDING_FILE_BYTES) return false;
            const std::optional<json> stored = parse_json_object(read.bytes);
            return stored && read_version(*stored, version) != VersionRead::unreadable;
        });
    };
    if (queue_ && !to) {
        queue_->submit(file, std::move(write));
    } else {
        write();
    }
    return file;
}

fs::path BindingMap::default_file() const { return config_dir() / file_name_; }

void BindingMap::write_defaults_quietly(const fs::path& file) const {
    try {
        save(file);
    } catch (const std::exception&) {
        // A read-only folder: the defaults still hold for this run.
    }
}

void BindingMap::load_file(const fs::path& file, bool write_default) {
    bindings_ = defaults_;
    path_ = file;
    was_reset_ = false;
    damaged_ = false;

    const FileRead read = read_player_file(file, MAX_BINDING_FILE_BYTES);
    if (read.state == FileState::missing) {
        // Left behind on the first run so the player can find and edit it.
        if (write_default) write_defaults_quietly(file);
        return;
    }
    damaged_ = true;
    if (read.state != FileState::read) return;
    const std::optional<json> stored = parse_json_object(read.bytes);
    if (!stored) return;

    switch (read_version(*stored, version_)) {
        case VersionRead::unreadable:
            return;
        case VersionRead::stale:
            damaged_ = false;
            was_reset_ = true;
            write_defaults_quietly(file);
            return;
        case VersionRead::current:
            break;
    }
    damaged_ = false;
    for (const auto& [member, value] : stored->items()) {
        if (member == VERSION_KEY || !value.is_array()) continue;
        bind(member, names_in(value));
    }
}

}  // namespace quorrel
