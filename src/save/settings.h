#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include <memory>
#include <nlohmann/json_fwd.hpp>

#include "save/player_file.h"

namespace quorrel {

class SaveQueue;

// The player's preferences: turning speed, spoken keyboard instructions,
// update checks, and the version that last ran. One small JSON file, written
// with its defaults on the first run so a player can find and edit it.
// Nothing here ever fails loudly: an unreadable file gives the defaults (and
// is left alone until the player changes a setting, when it is kept aside as
// `settings.json.damaged`), an unwritable one keeps the change in memory.
class Settings {
public:
    static constexpr std::string_view TURN_RATE = "turnRateDegreesPerSecond";
    static constexpr std::string_view PC_INSTRUCTIONS = "pcInstructions";
    static constexpr std::string_view CHECK_UPDATES = "checkUpdates";
    static constexpr std::string_view LAST_VERSION = "lastVersion";
    // Each kind of sound's own level in decibels, on top of the master
    // volume (which the audio engine keeps in its own file).
    static constexpr std::string_view NARRATION_VOLUME = "narrationVolumeDecibels";
    static constexpr std::string_view EFFECTS_VOLUME = "effectsVolumeDecibels";
    static constexpr std::string_view ATMOSPHERE_VOLUME = "atmosphereVolumeDecibels";
    static constexpr std::string_view INTERFACE_VOLUME = "interfaceVolumeDecibels";
    // A spoken word instead of an interface sound for cues such as "this
    // line can be skipped now".
    static constexpr std::string_view SPOKEN_CUES = "spokenCues";
    // "normal" or "low": how much sound the sound card holds, read at start.
    static constexpr std::string_view AUDIO_LATENCY = "audioLatency";
    static constexpr std::string_view NORMAL_LATENCY = "normal";
    static constexpr std::string_view LOW_LATENCY = "low";

    static constexpr double DEFAULT_TURN_RATE = 120.0;
    static constexpr double MIN_TURN_RATE = 30.0;
    static constexpr double MAX_TURN_RATE = 400.0;
    static constexpr double TURN_RATE_STEP = 15.0;
    static constexpr double MIN_KIND_VOLUME = -40.0;
    static constexpr double MAX_KIND_VOLUME = 0.0;

    static constexpr std::array<std::string_view, 3> TOGGLES = {PC_INSTRUCTIONS, CHECK_UPDATES, SPOKEN_CUES};
    static constexpr std::array<std::string_view, 1> STRINGS = {LAST_VERSION};
    static constexpr std::array<std::string_view, 4> VOLUMES = {NARRATION_VOLUME, EFFECTS_VOLUME,
                                                                ATMOSPHERE_VOLUME, INTERFACE_VOLUME};
    // Every key the file holds, in the order they are read.
    static constexpr std::array<std::string_view, 10> KEYS = {
        TURN_RATE,      PC_INSTRUCTIONS,   CHECK_UPDATES,    LAST_VERSION, NARRATION_VOLUME,
        EFFECTS_VOLUME, ATMOSPHERE_VOLUME, INTERFACE_VOLUME, SPOKEN_CUES,  AUDIO_LATENCY};
    static const nlohmann::json& defaults();

    // Loads `file` at once (`settings.json` in the config folder, normally).
    explicit Settings(std::filesystem::path file);
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    Settings& load();
    void save();

    // Stores the normalised value and returns it. Unknown keys are a
    // programming error and throw std::invalid_argument.
    nlohmann::json set(std::string_view key, const nlohmann::json& value, bool save_now = true);
    nlohmann::json get(std::string_view key) const;
    bool toggle(std::string_view key);
    // One step of the turn rate or a kind's volume: the value plus `delta`,
    // moved onto the steps of that size around the default (120 degrees a
    // second, 0 dB), so a value off them (a limit, a hand edit) comes back
    // on them and the default is always reached again; clamped, saved.
    double adjust(std::string_view key, double delta);
    // Every preference back to its default, saved; the version that last
    // ran is no preference and stays.
    void reset();

    double turn_rate() const;
    void set_turn_rate(double degrees_per_second);
    bool pc_instructions() const;
    void set_pc_instructions(bool on);
    bool spoken_cues() const;
    // One of VOLUMES, in decibels.
    double volume_db(std::string_view key) const;
    bool check_updates() const;
    void set_check_updates(bool on);
    std::string last_version() const;
    void set_last_version(const std::string& version);
    bool low_latency() const;
    void set_low_latency(bool low);

    const std::filesystem::path& path() const { return path_; }
    const nlohmann::json& values() const { return *values_; }
    // The last `load` found a file it could not use.
    bool damaged() const { return damaged_; }

    // From now on saves go through `queue` (off the caller's thread);
    // without one they are done before `save` returns.
    void set_save_queue(SaveQueue* queue) { queue_ = queue; }
    // Lets a test stop or fail a write between any two of its steps.
    void set_write_hook(WriteHook hook) { hook_ = std::move(hook); }

private:
    std::filesystem::path path_;
    std::unique_ptr<nlohmann::json> values_;  // always an object
    bool damaged_ = false;
    SaveQueue* queue_ = nullptr;
    WriteHook hook_;
};

}  // namespace quorrel
