/*
 * Finds how many decibels the loaded OpenAL library's reverb must be raised or lowered to match
 * the energy the freeverb model predicts, and writes reverb parameters into an effect. The
 * measurement opens its own loopback device and context, plays a click that reaches the output
 * only through the reverb, and sums the squares of what is rendered. A failure along the way
 * travels as an energy of zero and comes out as no value. Once its context has been made, the
 * measurement ends with no context current, so a caller with one in use must make it current
 * again.
 */
#include "audio/efx_reverb.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "util/errors.h"

namespace quorrel {

namespace {

struct ReverbEnum {
    const char* name;
    ALenum param;
};

constexpr ReverbEnum REVERB_ENUMS[] = {
    {"DENSITY", AL_REVERB_DENSITY},
    {"DIFFUSION", AL_REVERB_DIFFUSION},
    {"GAIN", AL_REVERB_GAIN},
    {"GAINHF", AL_REVERB_GAINHF},
    {"DECAY_TIME", AL_REVERB_DECAY_TIME},
    {"DECAY_HFRATIO", AL_REVERB_DECAY_HFRATIO},
    {"REFLECTIONS_GAIN", AL_REVERB_REFLECTIONS_GAIN},
    {"REFLECTIONS_DELAY", AL_REVERB_REFLECTIONS_DELAY},
    {"LATE_REVERB_GAIN", AL_REVERB_LATE_REVERB_GAIN},
    {"LATE_REVERB_DELAY", AL_REVERB_LATE_REVERB_DELAY},
    {"AIR_ABSORPTION_GAINHF", AL_REVERB_AIR_ABSORPTION_GAINHF},
    {"ROOM_ROLLOFF_FACTOR", AL_REVERB_ROOM_ROLLOFF_FACTOR},
    {"DECAY_HFLIMIT", AL_REVERB_DECAY_HFLIMIT},
};

// A name missing from the table throws; during the measurement that is caught and ends as no
// value.
ALenum reverb_enum(const std::string& name) {
    for (const auto& e : REVERB_ENUMS)
        if (name == e.name) return e.param;
    throw OpenALError("unknown reverb parameter " + name);
}

constexpr int CLICK_RATE = 44100;
// At 44100 Hz this renders 88200 frames; whatever rings on after that is not counted.
constexpr double CALIBRATION_SECONDS = 2.0;
// Ten level units straight ahead, in OpenAL units: well inside the reference
// distance, so the send is at full gain.
constexpr ALfloat CLICK_DISTANCE = 10.0f / 64.0f;

// The click's path through a context: a source sending only to the reverb.
double rendered_click_energy(OpenAL& al, ALCdevice* device, int sample_rate) {
    // Declared outside the try so the deletes below reach whatever was made before a step threw.
    ALuint effect = 0, slot = 0, filter = 0, buffer = 0, source = 0;
    double energy = 0.0;
    try {
        effect = al.gen_effects(1).at(0);
        al.effecti(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
        // The model in measure_reverb_makeup_db takes the same room size and dampening; changing
        // them in one place only would compare two different reverbs.
        write_reverb_params(al, effect, reverb_params(REVERB_ROOM_SIZE, REVERB_DAMPENING, REVERB_VOLUME));
        slot = al.gen_aux_slots(1).at(0);
        al.aux_sloti(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
        al.aux_slotf(slot, AL_EFFECTSLOT_GAIN, 1.0f);
        al.aux_sloti(slot, AL_EFFECTSLOT_AUXILIARY_SEND_AUTO, AL_FALSE);
        filter = al.gen_filters(1).at(0);
        al.filteri(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        al.filterf(filter, AL_LOWPASS_GAIN, 0.0f);  // nothing on the direct path
        // 441 samples, 10 ms, with only the first nonzero: an impulse, so the output is the
        // reverb's own response.
        std::vector<std::int16_t> click(CLICK_RATE / 100, 0);
        click[0] = 32767;
        al.alGenBuffers(1, &buffer);
        al.alBufferData(buffer, AL_FORMAT_MONO16, click.data(),
                        static_cast<ALsizei>(click.size() * sizeof(std::int16_t)), CLICK_RATE);
        al.alGenSources(1, &source);
        al.alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        al.alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        al.alSource3f(source, AL_POSITION, 0.0f, 0.0f, -CLICK_DISTANCE);
        al.alSourcei(source, AL_DIRECT_FILTER, static_cast<ALint>(filter));
        al.alSource3i(source, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(slot), 0, AL_FILTER_NULL);
        al.alSourcePlay(source);
        // OpenAL holds an error until it is read, so one check covers the plain calls above.
        al.check("reverb calibration");
        const auto block = render_samples(al, device, static_cast<int>(CALIBRATION_SECONDS * sample_rate), 2);
        for (float v : block) energy += double(v) * v;
    } catch (const OpenALError&) {
        energy = 0.0;
    }
    // Every name is 0 until made, and deleting 0 is harmless.
    al.alDeleteSources(1, &source);
    // The source goes before the buffer and the slot, since OpenAL refuses to delete either while
    // a source uses it.
    al.alDeleteBuffers(1, &buffer);
    try {
        al.extension_as<LPALDELETEFILTERS>("alDeleteFilters")(1, &filter);
        al.extension_as<LPALDELETEAUXILIARYEFFECTSLOTS>("alDeleteAuxiliaryEffectSlots")(1, &slot);
        al.extension_as<LPALDELETEEFFECTS>("alDeleteEffects")(1, &effect);
    } catch (const OpenALError&) {
        // Without the entry points nothing of the kind was made.
    }
    al.alGetError();
    return energy;
}

}  // namespace

// A slot copies an effect's values when the effect is attached, so later changes are heard only
// after attaching it again.
void write_reverb_params(OpenAL& al, ALuint effect, const ReverbParams& params) {
    for (const auto& p : params) {
        const ALenum param = reverb_enum(p.name);
        if (p.integer)
            al.effecti(effect, param, static_cast<ALint>(p.value));
        else
            al.effectf(effect, param, static_cast<ALfloat>(p.value));
    }
}

std::optional<double> measure_reverb_makeup_db(OpenAL& al, const std::string& hrtf_name, int sample_rate) {
    ALCdevice* device = nullptr;
    try {
        device = loopback_device(al);
    } catch (const OpenALError&) {
        return std::nullopt;
    }
    if (!device) return std::nullopt;
    double energy = 0.0;
    if (al.alcIsExtensionPresent(device, "ALC_EXT_EFX")) {
        // The HRTF as the game hears it: the reverb reaches the ears through it.
        std::vector<ALCint> attrs = {
            ALC_FREQUENCY,   sample_rate,          ALC_HRTF_SOFT, ALC_TRUE, ALC_FORMAT_CHANNELS_SOFT,
            ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT};
        std::vector<std::string> sets;
        try {
            sets = list_hrtfs(al, device);
        } catch (const OpenALError&) {
            // The library's own choice of set then: the reverb is measured all the same.
        }
        // The set is chosen by its index in this device's list: found third, it is passed as 2.
        if (const auto found = std::find(sets.begin(), sets.end(), hrtf_name); found != sets.end())
            attrs.insert(attrs.end(), {ALC_HRTF_ID_SOFT, static_cast<ALCint>(found - sets.begin())});
        attrs.push_back(0);
        if (ALCcontext* context = al.alcCreateContext(device, attrs.data())) {
            al.alcMakeContextCurrent(context);
            energy = rendered_click_energy(al, device, sample_rate);
            // A context must not be current when it is destroyed.
            al.alcMakeContextCurrent(nullptr);
            al.alcDestroyContext(context);
        }
    }
    al.alcCloseDevice(device);
    // Written as a negation so that NaN is turned away along with zero.
    if (!(energy > 0.0)) return std::nullopt;
    const double amplitude = 32767.0 / 32768.0;
    const double model = amplitude * amplitude * freeverb_energy(REVERB_ROOM_SIZE, REVERB_DAMPENING);
    // A render with a quarter of the model's energy gives about +6 dB, one with twice the energy
    // about -3 dB.
    return -10.0 * std::log10(energy / model);
}

}  // namespace quorrel
