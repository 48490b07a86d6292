#pragma once

#include <optional>
#include <string>

#include "audio/openal_binding.h"
#include "audio/reverb_fit.h"

namespace quorrel {

// The fitted reverb (reverb_fit.h) on an OpenAL Soft EFX reverb effect.

// Writes each parameter onto the effect by its AL_REVERB_ name.
void write_reverb_params(OpenAL& al, ALuint effect, const ReverbParams& params);

// What a library not measured needs (MEASURED_REVERB_MAKEUP), measured: on a
// loopback device of its own, a full-scale click sent only to the game's
// reverb as fitted, without make-up, from within the distance where nothing
// falls off, rendered for two seconds (past the room's -60 dB) and set
// against the model's impulse-response energy. About 15 ms of mixing. Leaves
// no context current; absent when the library cannot render so.
std::optional<double> measure_reverb_makeup_db(OpenAL& al, const std::string& hrtf_name, int sample_rate);

}  // namespace quorrel
