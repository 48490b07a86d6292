/*
 * Turns the stored decibel settings into the linear gains the engine takes, kind by kind.
 */
#include "shell/sound_levels.h"

#include <cmath>

#include "audio/audio_engine.h"
#include "shell/app.h"

namespace quorrel {

// Decibels of amplitude: 0 gives 1.0, -20 gives 0.1 and 20 gives 10.
double gain_of_decibels(double decibels) { return std::pow(10.0, decibels / 20.0); }

void apply_sound_levels(const Settings& settings, AudioEngine& engine) {
    for (const KindVolume& k : KIND_VOLUMES)
        engine.set_kind_volume(k.kind, gain_of_decibels(settings.volume_db(k.key)));
}

void reset_settings(App& app) {
    if (app.settings) app.settings->reset();
    if (!app.engine) return;
    app.engine->set_master_volume(DEFAULT_MASTER_VOLUME);
    if (app.settings) apply_sound_levels(*app.settings, *app.engine);
}

}  // namespace quorrel
