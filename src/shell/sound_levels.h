#pragma once

#include <array>
#include <string_view>

#include "save/settings.h"
#include "sound/sound_kind.h"

namespace quorrel {

class AudioEngine;
struct App;

// Each kind of sound with the setting that holds its level and the name the
// settings menu says for it, in menu order.
struct KindVolume {
    SoundKind kind;
    std::string_view key;
    std::string_view name;
};
inline constexpr std::array<KindVolume, 4> KIND_VOLUMES = {{
    {SoundKind::narration, Settings::NARRATION_VOLUME, "Narration volume"},
    {SoundKind::effects, Settings::EFFECTS_VOLUME, "Effects volume"},
    {SoundKind::atmosphere, Settings::ATMOSPHERE_VOLUME, "Atmosphere and music volume"},
    {SoundKind::interface, Settings::INTERFACE_VOLUME, "Interface volume"},
}};

double gain_of_decibels(double decibels);

// Hands every kind's stored level to the engine.
void apply_sound_levels(const Settings& settings, AudioEngine& engine);

// Every setting and the master volume back to their defaults, saved and
// heard at once; keys and buttons have their own reset.
void reset_settings(App& app);

}  // namespace quorrel
