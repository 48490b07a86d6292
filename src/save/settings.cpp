/*
 * Keeps the player's settings as one JSON object in which each known key holds a value of a fixed
 * type. Changes go through set, which picks a normaliser by key, stores the result and, unless
 * told otherwise, saves the whole object. Loading starts from the defaults and passes the stored
 * values through the same set, so the typed getters can convert without checking. Saving turns the
 * object into text at once, then writes it through the queue if there is one, or directly.
 */
#include "save/settings.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "save/save_queue.h"
#include "util/convert.h"
#include "util/grid_step.h"

namespace quorrel {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

void require_key(std::string_view key) {
    if (!one_of(Settings::KEYS, key)) throw std::invalid_argument("unknown setting " + std::string(key));
}

// A string is used bare, because dump would wrap it in quotes; other values give their JSON text,
// so true becomes "true" and 1 becomes "1".
std::string text_form(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// Numbers are judged by their text: the integer 1 is on, while 0, 2 and 1.0 (dumped as "1.0") are
// off. Null and unknown words are off too.
bool normal_toggle(const json& v) {
    if (v.is_boolean()) return v.get<bool>();
    std::string t = text_form(v);
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char may hold for non-ASCII bytes.
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
    return t == "1" || t == "true" || t == "yes" || t == "on";
}

double normal_turn_rate(const json& v) {
    std::optional<double> rate;
    if (v.is_number()) rate = v.get<double>();
    if (v.is_string()) rate = parse_decimal(v.get_ref<const std::string&>());
    // NaN has to be caught before the clamp: it compares false with both bounds and would pass
    // straight through. Infinities need no such care, since they end up at a bound.
    if (!rate || std::isnan(*rate)) rate = Settings::DEFAULT_TURN_RATE;
    return std::clamp(*rate, Settings::MIN_TURN_RATE, Settings::MAX_TURN_RATE);
}

// A missing or unreadable level is the sound as recorded: 0 dB.
double normal_volume(const json& v) {
    std::optional<double> db;
    if (v.is_number()) db = v.get<double>();
    if (v.is_string()) db = parse_decimal(v.get_ref<const std::string&>());
    if (!db || std::isnan(*db)) db = 0.0;
    return std::clamp(*db, Settings::MIN_KIND_VOLUME, Settings::MAX_KIND_VOLUME);
}

}  // namespace

const json& Settings::defaults() {
    // Built on the first call and shared afterwards; load and reset copy it. The type of each
    // value here must match what set stores for that key, since the getters convert to that type.
    static const json values = {
        {std::string(TURN_RATE), DEFAULT_TURN_RATE},
        {std::string(PC_INSTRUCTIONS), true},
        {std::string(CHECK_UPDATES), true},
        {std::string(LAST_VERSION), ""},
        {std::string(NARRATION_VOLUME), 0.0},
        {std::string(EFFECTS_VOLUME), 0.0},
        {std::string(ATMOSPHERE_VOLUME), 0.0},
        {std::string(INTERFACE_VOLUME), 0.0},
        {std::string(SPOKEN_CUES), false},
        {std::string(AUDIO_LATENCY), std::string(NORMAL_LATENCY)},
    };
    return values;
}

Settings::Settings(fs::path file) : path_(std::move(file)), values_(std::make_unique<json>(json::object())) {
    load();
}

Settings::~Settings() = default;

Settings& Settings::load() {
    (*values_) = defaults();
    damaged_ = false;
    FileRead file = read_player_file(path_);
    if (file.state == FileState::missing) {
        // The first run leaves a file behind so the player can find it.
        save();
        return *this;
    }
    std::optional<json> parsed;
    if (file.state == FileState::read) parsed = parse_json_object(file.bytes);
    // Nothing parsed means either that the file could not be read or that its content was not
    // usable. Both leave the defaults in place and raise damaged_, which holds back the save in
    // set_last_version.
    if (!parsed) {
        damaged_ = true;
        return *this;
    }
    const json& stored = *parsed;
    // Corrected in memory only: the file keeps its odd values until the next
    // change rewrites it whole.
    for (std::string_view key : KEYS) {
        // Only names in KEYS are looked up, so other keys in the file never enter the map and are
        // absent from the text of the next save.
        auto it = stored.find(std::string(key));
        if (it != stored.end()) set(key, *it, /*save=*/false);
    }
    return *this;
}

void Settings::save() {
    // The lambda owns copies of the path, the text and the hook, so it can run later on the
    // queue's thread while the map goes on changing.
    auto write = [path = path_, text = player_json_text(*values_), hook = hook_] {
        write_atomically(path, text, hook, holds_json_object);
    };
    // Whatever the file held is kept aside by the write that replaces it.
    damaged_ = false;
    if (queue_) {
        queue_->submit(path_, std::move(write));
        return;
    }
    try {
        write();
    } catch (const std::exception&) {
        // Unwritable: the change lives in memory for this run.
    }
}

// Returns the value as stored, which may differ from the one given: a toggle set to "Yes" returns
// true. An unknown key throws before anything changes.
json Settings::set(std::string_view key, const json& value, bool save_now) {
    require_key(key);
    json stored;
    if (key == TURN_RATE) {
        stored = normal_turn_rate(value);
    } else if (one_of(VOLUMES, key)) {
        stored = normal_volume(value);
    } else if (one_of(TOGGLES, key)) {
        stored = normal_toggle(value);
    } else if (key == AUDIO_LATENCY) {
        // Anything but the one other choice is the safe one.
        stored = std::string(text_form(value) == LOW_LATENCY ? LOW_LATENCY : NORMAL_LATENCY);
    } else {
        // Null becomes an empty string here; text_form would turn it into the word "null".
        stored = value.is_null() ? std::string() : text_form(value);
    }
    (*values_)[std::string(key)] = stored;
    if (save_now) save();
    return stored;
}

json Settings::get(std::string_view key) const {
    require_key(key);
    auto it = (*values_).find(std::string(key));
    // The fallback throws if the key has no default, so a name added to KEYS needs an entry in
    // defaults as well.
    return it != (*values_).end() ? *it : defaults().at(std::string(key));
}

bool Settings::toggle(std::string_view key) {
    if (!one_of(TOGGLES, key)) throw std::invalid_argument("not an on/off setting " + std::string(key));
    return set(key, !get(key).get<bool>()).get<bool>();
}

double Settings::adjust(std::string_view key, double delta) {
    // The step is worked out from the current value, and set clamps and saves the outcome; the
    // caller gets the stored number. Volumes pass 0.0 where the turn rate passes its default,
    // matching the fallback in normal_volume.
    if (key == TURN_RATE) {
        const double now = get(key).get<double>();
        return set(key, grid_step(now, delta, DEFAULT_TURN_RATE, MIN_TURN_RATE, MAX_TURN_RATE)).get<double>();
    }
    if (one_of(VOLUMES, key)) {
        const double now = get(key).get<double>();
        return set(key, grid_step(now, delta, 0.0, MIN_KIND_VOLUME, MAX_KIND_VOLUME)).get<double>();
    }
    throw std::invalid_argument("not an adjustable setting " + std::string(key));
}

void Settings::reset() {
    // Read before the defaults overwrite it. Putting it back through set also performs the one
    // save that makes the reset last.
    const json version = get(LAST_VERSION);
    (*values_) = defaults();
    set(LAST_VERSION, version);
}

double Settings::turn_rate() const { return get(TURN_RATE).get<double>(); }
void Settings::set_turn_rate(double degrees_per_second) { set(TURN_RATE, degrees_per_second); }
bool Settings::pc_instructions() const { return get(PC_INSTRUCTIONS).get<bool>(); }
void Settings::set_pc_instructions(bool on) { set(PC_INSTRUCTIONS, on); }
bool Settings::spoken_cues() const { return get(SPOKEN_CUES).get<bool>(); }
double Settings::volume_db(std::string_view key) const {
    // This check is narrower than the one in get, which would accept other known keys, whose
    // values need not be numbers.
    if (!one_of(VOLUMES, key)) throw std::invalid_argument("not a volume setting " + std::string(key));
    return get(key).get<double>();
}
bool Settings::check_updates() const { return get(CHECK_UPDATES).get<bool>(); }
void Settings::set_check_updates(bool on) { set(CHECK_UPDATES, on); }
std::string Settings::last_version() const { return get(LAST_VERSION).get<std::string>(); }
// The version is the game's note, not the player's choice: over a file the
// player has to mend it waits for their next change, so a start does not
// replace their settings (update checks turned off, say) with the defaults.
void Settings::set_last_version(const std::string& version) { set(LAST_VERSION, version, !damaged_); }
bool Settings::low_latency() const { return get(AUDIO_LATENCY).get<std::string>() == LOW_LATENCY; }
void Settings::set_low_latency(bool low) {
    set(AUDIO_LATENCY, std::string(low ? LOW_LATENCY : NORMAL_LATENCY));
}

}  // namespace quorrel
