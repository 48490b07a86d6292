/*
 * Runs one OpenAL device and context and everything made in them: decoded buffers, a pool of
 * sources, one reverb effect with its slot, and one shared filter. A device must be open before a
 * sound can be loaded; load decodes and uploads a file once, caches the buffer and hands out
 * sounds that share it. Sources go from the pool to a sound and come back through a short fade,
 * which later calls here finish. The OpenAL listener stays at the origin, so head movement reaches
 * the sounds as recomputed relative positions. Closing drops all of this and moves the generation
 * on, which marks older buffers and sources as stale.
 */
#include "audio/audio_engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "audio/al_sound.h"
#include "audio/decoder.h"
#include "audio/efx_reverb.h"
#include "audio/reverb_fit.h"
#include "util/environment.h"
#include "util/errors.h"

namespace fs = std::filesystem;

namespace quorrel {

namespace {

// A status outside the known set comes back as its plain number, so a newer library still gives a
// readable report.
std::string hrtf_status_text(ALCint status) {
    switch (status) {
        case ALC_HRTF_DISABLED_SOFT:
            return "disabled";
        case ALC_HRTF_ENABLED_SOFT:
            return "enabled";
        case ALC_HRTF_DENIED_SOFT:
            return "denied (device)";
        // On because the configuration or the request insisted: working, but
        // not the plain "enabled" the self-test looks for.
        case ALC_HRTF_REQUIRED_SOFT:
            return "on (required)";
        case ALC_HRTF_HEADPHONES_DETECTED_SOFT:
            return "headphones detected";
        case ALC_HRTF_UNSUPPORTED_FORMAT_SOFT:
            return "unsupported";
        default:
            return std::to_string(status);
    }
}

// An empty list gives "[]"; the names a and b give "['a', 'b']".
std::string join_names(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += "'" + names[i] + "'";
    }
    return out + "]";
}

// Device names come from drivers; every byte that does not start a
// well-formed UTF-8 sequence becomes U+FFFD.
std::string utf8_or_replaced(const char* text) {
    const std::string s(text);
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The leading bits of the first byte give the sequence length; 0 marks a byte that cannot
        // start one, such as a stray continuation byte. The bytes C3 A9 give length 2 and start cp
        // at 3, then (3 << 6) | 0x29 = 233, which is U+00E9.
        const std::size_t len = c < 0x80         ? 1
                                : (c >> 5) == 6  ? 2
                                : (c >> 4) == 14 ? 3
                                : (c >> 3) == 30 ? 4
                                                 : 0;
        // The length test comes first so that a sequence cut off at the end of the string is never
        // read past it.
        bool ok = len > 0 && i + len <= s.size();
        std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            ok = (b & 0xC0) == 0x80;
            cp = (cp << 6) | (b & 0x3Fu);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && (cp < least[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)) ok = false;
        if (ok) {
            out.append(s, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so decoding picks up again at the very next one. The
            // overlong pair C0 80 therefore becomes two replacement characters.
            ++i;
        }
    }
    return out;
}

// Gives plain playback its two channels: one channel is copied to both sides, and of three or more
// the first two are kept and the rest dropped.
Pcm first_two_channels(const Pcm& pcm) {
    if (pcm.channels == 2) return pcm;
    Pcm out;
    out.channels = 2;
    out.sample_rate = pcm.sample_rate;
    const std::size_t frames = pcm.frames();
    out.samples.resize(frames * 2);
    for (std::size_t f = 0; f < frames; ++f) {
        const bool mono = pcm.channels == 1;
        out.samples[2 * f] = pcm.at(f, 0);
        out.samples[2 * f + 1] = pcm.at(f, mono ? 0 : 1);
    }
    return out;
}

}  // namespace

// Loads the library and the stored volume but opens no device; that waits for open(). self_ is a
// shared cell holding this engine's address, which can outlive the engine so that a holder can
// tell when it is gone.
AudioEngine::AudioEngine(AudioEngineOptions options)
    : options_(std::move(options)),
      want_reverb_(options_.want_reverb),
      reverb_settings_{REVERB_ROOM_SIZE, REVERB_DAMPENING, REVERB_VOLUME},
      self_(std::make_shared<AudioEngine*>(this)) {
    const std::string conf = write_alsoft_config(options_.hrtf_dir, options_.alsoft_config_path, std::nullopt,
                                                 options_.period_size, options_.periods);
    // OpenAL Soft reads its configuration when the first device opens, so
    // this must be in place before then; the player's own file is untouched.
    set_environment("ALSOFT_CONF", conf);
    al_ = std::make_unique<OpenAL>(options_.library_path);
    master_volume_ = load_master_volume(options_.volume_file);
}

AudioEngine::~AudioEngine() {
    // Sounds still held elsewhere see this and leave OpenAL alone.
    *self_ = nullptr;
    close();
}

// May be called again to change device: the old one is closed first, with all its sources and
// buffers. If no device opens, or the context or HRTF step fails, it throws and leaves the engine
// closed.
AudioEngine& AudioEngine::open(bool require_hrtf, bool loopback) {
    if (device_) close();
    ++generation_;
    loopback_ = loopback;
    device_ = loopback ? loopback_device(*al_) : al_->alcOpenDevice(nullptr);
    if (!device_) throw OpenALError("could not open an OpenAL device");

    try {
        available_hrtfs_ = list_hrtfs(*al_, device_);
        // Without the named set and with require_hrtf false, opening goes on: HRTF is still
        // requested below but no set is named, so the library chooses.
        const auto found = std::find(available_hrtfs_.begin(), available_hrtfs_.end(), options_.hrtf_name);
        const bool have_set = found != available_hrtfs_.end();
        if (!have_set && require_hrtf) {
            const std::string file = (fs::path(options_.hrtf_dir) / (options_.hrtf_name + ".mhr")).string();
            throw OpenALError("The HRTF data set '" + options_.hrtf_name +
                              "' is not available; OpenAL Soft offered " + join_names(available_hrtfs_) +
                              ". It should be the file " + file + " in the folder " + options_.hrtf_dir +
                              ", made from the game's head-related measurements with OpenAL Soft's makemhr "
                              "tool. The library's built-in HRTF is no substitute.");
        }

        // A list of key and value pairs that a single 0 must end. The loopback formats fix the
        // layout render() reads, two float channels, and the HRTF id is the set's index in the
        // list fetched above.
        std::vector<ALCint> attrs = {ALC_FREQUENCY,      options_.sample_rate, ALC_HRTF_SOFT,
                                     ALC_TRUE,           ALC_MONO_SOURCES,     MONO_SOURCES,
                                     ALC_STEREO_SOURCES, STEREO_SOURCES};
        if (loopback) {
            attrs.insert(attrs.end(),
                         {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT});
        }
        if (have_set) {
            attrs.insert(attrs.end(),
                         {ALC_HRTF_ID_SOFT, static_cast<ALCint>(found - available_hrtfs_.begin())});
        }
        attrs.push_back(0);
        context_ = al_->alcCreateContext(device_, attrs.data());
        if (!context_) throw OpenALError("could not create an OpenAL context");
        al_->alcMakeContextCurrent(context_);

        // The attributes are only a request, so the outcome is read back from the device.
        ALCint status = 0;
        al_->alcGetIntegerv(device_, ALC_HRTF_STATUS_SOFT, 1, &status);
        hrtf_status_ = hrtf_status_text(status);
        const ALCchar* name = al_->alcGetString(device_, ALC_ALL_DEVICES_SPECIFIER);
        device_name_ = name && *name ? utf8_or_replaced(name) : "(unknown)";

        // The remix form is preferred because it mixes channels that have no matching output into
        // the others; the older extension drops them.
        if (al_->alIsExtensionPresent("AL_SOFT_direct_channels_remix")) {
            direct_channels_mode_ = AL_REMIX_UNMATCHED_SOFT;
            direct_channels_supported_ = true;
        } else if (al_->alIsExtensionPresent("AL_SOFT_direct_channels")) {
            direct_channels_mode_ = AL_TRUE;
            direct_channels_supported_ = true;
        } else {
            direct_channels_mode_ = AL_FALSE;
            direct_channels_supported_ = false;
        }

        al_->alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
        al_->alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
        // Forward vector first, then up: looking along -z with +y above, the axes csl_to_openal
        // produces.
        const ALfloat orientation[] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
        al_->alListenerfv(AL_ORIENTATION, orientation);
        // A new context starts at full listener gain, so the stored volume and mute have to be
        // applied again.
        apply_listener_gain();
        al_->check("after context setup");
    } catch (...) {
        close();
        throw;
    }
    if (want_reverb_) setup_reverb();
    if (options_.watch_underruns) start_underrun_watch();
    return *this;
}

// Needs the open device, since the clock entry point and both extensions are looked up on it.
// Without the clock extension device_clock_ is null and readings come back empty. Setting the next
// reading time to zero lets the first poll read at once.
void AudioEngine::start_underrun_watch() {
    UnderrunRules rules;
    rules.period_seconds = double(options_.period_size) / double(options_.sample_rate);
    underrun_watch_.emplace(rules);
    device_clock_ =
        al_->alcIsExtensionPresent(device_, "ALC_SOFT_device_clock")
            ? reinterpret_cast<LPALCGETINTEGER64VSOFT>(al_->alGetProcAddress("alcGetInteger64vSOFT"))
            : nullptr;
    reports_disconnection_ = al_->alcIsExtensionPresent(device_, "ALC_EXT_disconnect");
    next_clock_reading_ = 0.0;
}

std::optional<double> AudioEngine::device_played_seconds() {
    if (!device_clock_) return std::nullopt;
    if (reports_disconnection_) {
        ALCint connected = ALC_TRUE;
        al_->alcGetIntegerv(device_, ALC_CONNECTED, 1, &connected);
        // A card pulled out stops its clock: that is not a latency too low.
        if (!connected) return std::nullopt;
    }
    // Both in one call, so they belong together: what was mixed, less what
    // still waits in the card's buffer, is what has been heard.
    ALCint64SOFT clock_and_latency[2] = {0, 0};
    device_clock_(device_, ALC_DEVICE_CLOCK_LATENCY_SOFT, 2, clock_and_latency);
    // Both values are in nanoseconds: a clock of 2,000,000,000 with a latency of 30,000,000 gives
    // 1.97 seconds heard.
    return double(clock_and_latency[0] - clock_and_latency[1]) * 1e-9;
}

// Meant to be polled freely: between readings it returns false without touching the device, and
// once the watch has given up it stays false. A true result therefore comes only from the poll
// that took the reading.
bool AudioEngine::underran_too_often() {
    if (!underrun_watch_ || underrun_watch_->gave_up() || !device_) return false;
    const double now = steady_now();
    if (now < next_clock_reading_) return false;
    next_clock_reading_ = now + UNDERRUN_READING_SECONDS;
    return underrun_watch_->sample(now, device_played_seconds());
}

std::optional<int> AudioEngine::underruns() const {
    if (!underrun_watch_) return std::nullopt;
    return underrun_watch_->underruns();
}

// The make-up level comes from the first source that has one: the figure known for this library
// version (skipped when calibration is asked for), a measurement made now, or an estimate from the
// version.
void AudioEngine::setup_reverb() {
    if (!al_->alcIsExtensionPresent(device_, "ALC_EXT_EFX")) {
        want_reverb_ = false;
        return;
    }
    const ALchar* text = al_->alGetString(AL_VERSION);
    const auto version = openal_soft_version(text ? text : "");
    std::optional<double> makeup =
        options_.calibrate_reverb ? std::nullopt : measured_reverb_makeup_db(version);
    if (!makeup) {
        makeup = measure_reverb_makeup_db(*al_, options_.hrtf_name, options_.sample_rate);
        // Makes this engine's context current again after the measurement, because the calls below
        // act on whichever context is current.
        al_->alcMakeContextCurrent(context_);
    }
    reverb_makeup_db_ = makeup.value_or(estimated_reverb_makeup_db(version));
    try {
        const ALuint effect = al_->gen_effects(1).at(0);
        // Stored before fit_reverb, which writes through effect_.
        effect_ = effect;
        al_->effecti(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
        fit_reverb(reverb_settings_[0], reverb_settings_[1], reverb_settings_[2]);
        const ALuint slot = al_->gen_aux_slots(1).at(0);
        al_->aux_sloti(slot, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
        al_->aux_slotf(slot, AL_EFFECTSLOT_GAIN, 1.0f);
        // Switches off the slot's own adjustment of sends by source distance.
        al_->aux_sloti(slot, AL_EFFECTSLOT_AUXILIARY_SEND_AUTO, AL_FALSE);
        al_->check("reverb setup");
        reverb_slot_ = slot;
    } catch (const OpenALError&) {
        // No reverb is a lesser game, not a broken one: sends go to the direct path.
        al_->alGetError();
        effect_.reset();
        reverb_slot_.reset();
        want_reverb_ = false;
    }
}

// effect_ must hold an effect here; setup_reverb stores it just before calling, and set_reverb
// checks first.
void AudioEngine::fit_reverb(double room_size, double dampening, double volume) {
    write_reverb_params(*al_, *effect_,
                        with_makeup(reverb_params(room_size, dampening, volume), reverb_makeup_db_));
}

// The settings are kept even when there is no reverb and false is returned, so the next reverb
// setup starts from them.
bool AudioEngine::set_reverb(double room_size, double dampening, double volume) {
    reverb_settings_ = {room_size, dampening, volume};
    if (!effect_ || !reverb_slot_) return false;
    try {
        fit_reverb(room_size, dampening, volume);
        // A slot copies the effect's parameters when the effect is attached, so a changed effect
        // is not heard until it is attached again.
        al_->aux_sloti(*reverb_slot_, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(*effect_));
        al_->check("reverb settings");
        return true;
    } catch (const OpenALError&) {
        al_->alGetError();
        return false;
    }
}

// Can be called with nothing open, and again after a failed open. The order matters: sources are
// deleted before buffers, because OpenAL refuses to delete a buffer still attached to a source,
// and the context must be current while any of them are deleted.
void AudioEngine::close() {
    make_current();
    if (context_) {
        for (ALuint s : all_sources_) al_->alSourceStop(s);
        if (!all_sources_.empty())
            al_->alDeleteSources(static_cast<ALsizei>(all_sources_.size()), all_sources_.data());
        for (auto& [key, cached] : buffers_) al_->alDeleteBuffers(1, &cached.buffer);
        // The slot goes before its effect, and both once no source uses them.
        try {
            if (reverb_slot_)
                al_->extension_as<LPALDELETEAUXILIARYEFFECTSLOTS>("alDeleteAuxiliaryEffectSlots")(
                    1, &*reverb_slot_);
            if (effect_) al_->extension_as<LPALDELETEEFFECTS>("alDeleteEffects")(1, &*effect_);
            if (filter_) al_->extension_as<LPALDELETEFILTERS>("alDeleteFilters")(1, &*filter_);
        } catch (const OpenALError&) {
            // Without the entry points there was nothing of the kind to delete.
        }
        // Clears an error left by the deletions so that a later check does not report it as its
        // own.
        al_->alGetError();
    }
    all_sources_.clear();
    free_sources_.clear();
    fading_.clear();
    underrun_watch_.reset();
    device_clock_ = nullptr;
    buffers_.clear();
    reverb_slot_.reset();
    effect_.reset();
    filter_.reset();
    if (context_) {
        al_->alcMakeContextCurrent(nullptr);
        al_->alcDestroyContext(context_);
        context_ = nullptr;
    }
    if (device_) {
        al_->alcCloseDevice(device_);
        device_ = nullptr;
        // Moves on at closing as well as at opening, so ids from the closed device stop matching
        // at once and not only when the next one opens.
        ++generation_;
    }
}

void AudioEngine::make_current() {
    if (context_) al_->alcMakeContextCurrent(context_);
}

// The engine keeps only a weak reference, so a sound lives as long as its holders want it while
// its buffer stays cached until close().
std::shared_ptr<AlSound> AudioEngine::load(const SoundSpec& spec) {
    const BufferMode mode = spec.spatialized ? BufferMode::spatial : BufferMode::plain;
    const CachedBuffer& cached = buffer_for(spec, mode);
    if (mode == BufferMode::spatial && cached.channels_uploaded != 1) {
        throw OpenALError("the positioned sound " + spec.name + " has " +
                          std::to_string(cached.channels_uploaded) + " channels; it needs one");
    }
    auto sound = std::make_shared<AlSound>(*this, spec, cached, mode);
    // Pruned when the list has doubled since, so it stays within twice the
    // sounds alive and costs a constant share of each load.
    if (made_.size() >= 2 * made_pruned_at_ + 16) {
        std::erase_if(made_, [](const std::weak_ptr<AlSound>& s) { return s.expired(); });
        made_pruned_at_ = made_.size();
    }
    made_.push_back(sound);
    return sound;
}

std::vector<std::shared_ptr<AlSound>> AudioEngine::sounds() const {
    std::vector<std::shared_ptr<AlSound>> out;
    out.reserve(made_.size());
    for (const std::weak_ptr<AlSound>& made : made_)
        if (auto sound = made.lock()) out.push_back(std::move(sound));
    return out;
}

void AudioEngine::set_kind_volume(SoundKind kind, double gain) {
    // NaN is tested separately because std::max(gain, 0.0) would hand it back unchanged. Negative
    // gains become 0.
    kind_volumes_[static_cast<std::size_t>(kind)] = std::isnan(gain) ? 1.0 : std::max(gain, 0.0);
    for (const std::weak_ptr<AlSound>& made : made_) {
        if (const auto sound = made.lock(); sound && sound->spec().kind == kind) sound->refresh_mix();
    }
}

const CachedBuffer& AudioEngine::buffer_for(const SoundSpec& spec, BufferMode mode) {
    if (!context_) throw OpenALError("the audio engine is not open");
    // The mode and the trimming change the samples, so one file can have several buffers, one for
    // each combination in use.
    const auto key = std::make_tuple(spec.path, mode, spec.trim_lead);
    if (auto it = buffers_.find(key); it != buffers_.end()) return it->second;

    Pcm pcm = mode == BufferMode::spatial ? decode(spec.path, true, MONO_POLICY) : decode(spec.path, false);
    // Taken before the change to two channels, so a sound can still tell that its file had only
    // one.
    const int decoded_channels = pcm.channels;
    if (mode == BufferMode::plain && pcm.channels != 2) pcm = first_two_channels(pcm);
    if (spec.trim_lead) pcm = trim_lead(pcm);

    ALuint buffer = 0;
    al_->alGenBuffers(1, &buffer);
    al_->check("alGenBuffers for " + spec.name);
    // Straight from the decoded samples: the library copies them into its own
    // storage, keeping 16-bit data as it is.
    al_->alBufferData(buffer, pcm.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, pcm.samples.data(),
                      static_cast<ALsizei>(pcm.samples.size() * sizeof(std::int16_t)), pcm.sample_rate);
    try {
        al_->check("alBufferData for " + spec.name);
    } catch (...) {
        al_->alDeleteBuffers(1, &buffer);
        // OpenAL holds an error until it is read, so it is cleared here and cannot surface in an
        // unrelated check.
        al_->alGetError();
        throw;
    }
    // The duration is that of the uploaded samples, after any trimming.
    return buffers_[key] = CachedBuffer{buffer, pcm.duration(), pcm.channels, decoded_channels};
}

// Finished fades are collected first so that their sources can be reused; a new source is made
// only when the pool is empty. all_sources_ records each one made, in use or not, for close() to
// delete.
ALuint AudioEngine::take_source() {
    reap_faded_sources();
    if (!free_sources_.empty()) {
        const ALuint s = free_sources_.back();
        free_sources_.pop_back();
        return s;
    }
    if (!context_) throw OpenALError("the audio engine is not open");
    ALuint s = 0;
    al_->alGenSources(1, &s);
    al_->check("alGenSources");
    all_sources_.push_back(s);
    return s;
}

// The source must already be stopped, since OpenAL rejects a buffer change on a playing one. Only
// the buffer is cleared: the gain, perhaps 0 after a fade, and the other properties stay, so the
// next user has to set them.
void AudioEngine::give_back_source(ALuint source) {
    al_->alSourcei(source, AL_BUFFER, 0);
    free_sources_.push_back(source);
}

// Tells whether stopping the source now would cut off something audible. A paused, finished or
// zero-gain source can be stopped at once.
bool AudioEngine::sounding(ALuint source) {
    ALint state = AL_INITIAL;
    al_->alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING) return false;
    // A voice started since the last mix has not been heard yet.
    ALint offset = 0;
    al_->alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    ALfloat gain = 0.0f;
    al_->alGetSourcef(source, AL_GAIN, &gain);
    return offset > 0 && gain > 0.0f;
}

// Takes the source over from its sound, which must not use it afterwards. An audible one is set to
// zero gain and left playing, so the mixer can bring it down without the click of a cut mid-wave,
// and returns to the pool when its fade time has passed.
void AudioEngine::retire_source(ALuint source) {
    reap_faded_sources();
    if (!context_) return;
    if (!sounding(source)) {
        al_->alSourceStop(source);
        give_back_source(source);
        return;
    }
    al_->alSourcef(source, AL_GAIN, 0.0f);
    // A device still has queued periods to play, so the wait is counted in whole device buffers: 3
    // periods of 480 frames at 48,000 Hz make one buffer of 0.03 seconds.
    const double fade = loopback_ ? STOP_FADE_SECONDS
                                  : STOP_FADE_DEVICE_BUFFERS * double(options_.period_size) *
                                        options_.periods / double(options_.sample_rate);
    fading_.push_back({source, mixed_seconds() + fade});
}

double AudioEngine::steady_now() const {
    if (options_.steady_seconds) return options_.steady_seconds();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The clock that fades are timed by. In loopback it moves only as frames are rendered, 24,000
// frames at 48,000 Hz being 0.5 seconds, so a fade covers the same audio however fast the
// rendering runs.
double AudioEngine::mixed_seconds() const {
    if (loopback_) return double(frames_rendered_) / double(options_.sample_rate);
    return steady_now();
}

void AudioEngine::reap_faded_sources() {
    if (fading_.empty() || !context_) return;
    const double now = mixed_seconds();
    // The predicate does the work as well as the test: erase_if calls it once per entry, so each
    // source is stopped and pooled exactly once.
    std::erase_if(fading_, [&](const FadingSource& f) {
        if (f.done_at > now) return false;
        al_->alSourceStop(f.source);
        give_back_source(f.source);
        return true;
    });
}

// A low-pass filter with its high-frequency gain at 1 cuts no treble and acts as a plain level.
// One filter object serves all callers because a source copies the values when it is attached, so
// attach it before the next call changes them.
ALuint AudioEngine::flat_filter(double gain) {
    if (!filter_) {
        const ALuint f = al_->gen_filters(1).at(0);
        al_->filteri(f, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        al_->filterf(f, AL_LOWPASS_GAINHF, 1.0f);
        filter_ = f;
    }
    al_->filterf(*filter_, AL_LOWPASS_GAIN, static_cast<ALfloat>(std::clamp(gain, 0.0, 1.0)));
    return *filter_;
}

// Only stores the head's place and bearing; sounds already playing move when update_positions()
// runs next.
void AudioEngine::set_listener(double x, double y, double z, double orientation_degrees) {
    head_position_ = Planar{x, y, z};
    head_orientation_ = orientation_degrees;
}

// Sounds that are flat, hold no source or are not of the OpenAL kind are passed over. It also
// gives finished fades a regular chance to be collected.
void AudioEngine::update_positions(const std::vector<SoundPtr>& sounds) {
    reap_faded_sources();
    for (const auto& s : sounds) {
        auto* al_sound = dynamic_cast<AlSound*>(s.get());
        if (al_sound && al_sound->spatialized() && al_sound->source()) al_sound->apply_position();
    }
}

// The floor keeps the logarithm finite: a volume of 0 reads as -120 dB, and 0.5 as about -6 dB.
double AudioEngine::master_volume_db() const { return 20.0 * std::log10(std::max(master_volume_, 0.000001)); }

double AudioEngine::set_master_volume(double volume, bool save) {
    // NaN keeps the current volume, but the call still unmutes.
    if (std::isnan(volume)) volume = master_volume_;
    master_volume_ = clamp_master_volume(volume);
    muted_ = false;
    apply_listener_gain();
    if (save) save_master_volume(options_.volume_file, master_volume_, options_.volume_saves);
    return master_volume_;
}

void AudioEngine::set_muted(bool muted) {
    muted_ = muted;
    apply_listener_gain();
}

// Works on the listener, so it scales the whole mix and leaves each source's gain alone. Muting
// sends 0 but keeps master_volume_, which unmuting brings back.
void AudioEngine::apply_listener_gain() {
    if (context_)
        al_->alListenerf(AL_GAIN, static_cast<ALfloat>(muted_ ? 0.0 : MASTER_GAIN * master_volume_));
}

// Decibels become a factor on the current volume: +20 multiplies it by 10, and -6 roughly halves
// it. Going through set_master_volume, it also clamps and unmutes.
double AudioEngine::adjust_master_volume(double decibels) {
    return set_master_volume(master_volume_ * std::pow(10.0, decibels / 20.0));
}

std::vector<float> AudioEngine::render(int frames) {
    if (!loopback_ || !device_) throw OpenALError("rendering needs a loopback device");
    auto block = render_samples(*al_, device_, frames, 2);
    // Counted after the block is mixed, so the reaping below sees fades that ended within it.
    frames_rendered_ += std::max(frames, 0);
    reap_faded_sources();
    return block;
}

// Turns a level position into one relative to the head, with x ahead, y to the left and z up, then
// scales it. With the head at the origin, a bearing of 90 and a scale of 1, the point (0, 1, 0)
// comes out as (1, 0, 0), straight ahead.
std::array<double, 3> normalize_to_head(const Planar& point, const Planar& head, double bearing_degrees,
                                        double scale) {
    const double dx = point.x - head.x, dy = point.y - head.y, dz = point.z - head.z;
    const double dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double a = -bearing_degrees * std::numbers::pi / 180.0;
    // A source inside the head is moved aside so that it keeps a direction.
    const double y = dist < COINCIDENT_EPSILON ? COINCIDENT_OFFSET : dy;
    return {(dx * std::cos(a) - y * std::sin(a)) * scale, (dx * std::sin(a) + y * std::cos(a)) * scale,
            dz * scale};
}

// Swaps axes for OpenAL, where ahead is -z, right is +x and up is +y: (1, 0, 0), straight ahead,
// becomes (0, 0, -1).
std::array<double, 3> csl_to_openal(double x, double y, double z) { return {-y, z, -x}; }

}  // namespace quorrel
