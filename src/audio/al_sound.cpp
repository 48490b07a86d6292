/*
 * Plays one sound through an OpenAL source borrowed from the engine, and works out how loud its
 * direct and reverb shares are. Setters store their value first and then push it to the source if
 * one is held, so a setting made while silent takes effect at the next play. play() picks the
 * buffer for the current path, takes or reuses a source, and applies position and mix before
 * starting it. A source counts as held only while the engine lives, is open and has the generation
 * it was taken in.
 */
#include "audio/al_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace quorrel {

SoundMix compute_mix(double gain, bool plain_mono, bool spatialized, bool send_to_reverb, double dry_gain,
                     double wet_gain, bool has_reverb) {
    double g = std::max(gain, 0.0);
    if (plain_mono && !spatialized) g *= PLAIN_CENTRE_GAIN;
    if (!send_to_reverb) return {g, 1.0, 0.0};
    const double dry = std::max(dry_gain, 0.0);
    const double wet = std::max(wet_gain, 0.0);
    // Without a reverb the wet share still belongs to the sound's loudness.
    if (!has_reverb) return {g * (dry + wet), 1.0, 0.0};
    const double m = std::max(dry, wet);
    // Both shares are zero, and the division below would have no result.
    if (m == 0.0) return {0.0, 1.0, 0.0};
    // Filter gains stop at 1, so the larger share rides on the source gain.
    return {g * m, dry / m, wet / m};
}

// Blends the wet share linearly between two distances and holds it flat outside them. With
// distances 10 and 50 and wet sends 0.2 and 0.6, a distance of 30 gives 0.4 wet and 0.6 dry. The
// pair is wet first, while compute_mix takes dry first.
std::pair<double, double> distance_wet_dry(const ReverbMix& mix, double distance) {
    double t = 0.0;
    if (distance < mix.min_distance)
        t = 0.0;
    else if (distance > mix.max_distance)
        t = 1.0;
    else
        t = (distance - mix.min_distance) / (mix.max_distance - mix.min_distance);
    const double wet = mix.min_wet_send + t * (mix.max_wet_send - mix.min_wet_send);
    return {wet, 1.0 - wet};
}

// Cuts the quiet start of a sound, judged against its own peak, and keeps a short stretch before
// the first loud frame.
Pcm trim_lead(const Pcm& pcm) {
    const std::size_t frames = pcm.frames();
    std::vector<std::int32_t> level(frames, 0);
    std::int32_t peak = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        // A frame is as loud as its loudest channel. Samples are widened before abs, as -32768 has
        // no positive 16-bit counterpart.
        for (int c = 0; c < pcm.channels; ++c)
            level[f] = std::max(level[f], std::abs(static_cast<std::int32_t>(pcm.at(f, c))));
        peak = std::max(peak, level[f]);
    }
    // Pure silence has no first loud frame, so it is returned whole.
    if (peak == 0) return pcm;
    const double threshold = peak * std::pow(10.0, TRIM_LEAD_DB / 20.0);
    std::size_t first = 0;
    while (first < frames && !(level[first] > threshold)) ++first;
    const auto keep = static_cast<std::size_t>(TRIM_LEAD_KEEP * pcm.sample_rate);
    // The sizes are unsigned, so the test keeps an early start from wrapping round. With the first
    // loud frame at 1000 and 200 to keep, the copy starts at 800; at 150 it starts at 0.
    const std::size_t start = first > keep ? first - keep : 0;
    Pcm out;
    out.channels = pcm.channels;
    out.sample_rate = pcm.sample_rate;
    out.samples.assign(pcm.samples.begin() + static_cast<std::ptrdiff_t>(start * pcm.channels),
                       pcm.samples.end());
    return out;
}

// Takes no source yet; that waits for play(). The gain and spatialized_ are read from spec_
// because the parameter has been moved from, so spec_ must be declared before them.
AlSound::AlSound(AudioEngine& engine, SoundSpec spec, const CachedBuffer& buffer, BufferMode mode)
    : engine_(engine),
      alive_(engine.liveness()),
      spec_(std::move(spec)),
      buffer_(buffer.buffer),
      generation_(engine.generation()),
      duration_(buffer.duration),
      gain_(spec_.gain.value_or(1.0)),
      spatialized_(spec_.spatialized) {
    buffers_[mode] = {buffer.buffer, buffer.channels_decoded};
}

AlSound::~AlSound() {
    // A sound nobody holds any more gives its voice back to the pool.
    if (holds_source()) engine_.retire_source(*source_);
}

bool AlSound::holds_source() const {
    // The liveness test has to come before any use of engine_, which is a reference and may
    // outlive its engine. The generation test matters because after a reopening the same number
    // may belong to another sound's source.
    return source_ && engine_alive() && generation_ == engine_.generation() && engine_.is_open();
}

std::optional<ALuint> AlSound::source() const { return holds_source() ? source_ : std::nullopt; }

void AlSound::play() {
    // Without an engine play() does nothing, and started_ stays as it was.
    if (!engine_alive()) return;
    if (generation_ != engine_.generation()) {
        // The engine was reopened: its sources and buffers are new ones.
        source_.reset();
        buffers_.clear();
        generation_ = engine_.generation();
    }
    const BufferMode mode = spatialized_ ? BufferMode::spatial : BufferMode::plain;
    auto it = buffers_.find(mode);
    if (it == buffers_.end()) {
        const CachedBuffer& cached = engine_.buffer_for(spec_, mode);
        it = buffers_.emplace(mode, std::make_pair(cached.buffer, cached.channels_decoded)).first;
    }
    // Remembered for mix(), since only a one-channel buffer on the plain path gets the centre
    // gain.
    plain_mono_ = mode == BufferMode::plain && it->second.second == 1;
    const ALuint buffer = it->second.first;
    auto& al = engine_.al();
    if (source_ && engine_.sounding(*source_)) {
        // A restart lets the old voice fade out on its own source.
        engine_.retire_source(*source_);
        source_.reset();
    } else if (source_ && buffer != buffer_) {
        // OpenAL refuses to change the buffer of a playing or paused source, so it is stopped
        // first.
        al.alSourceStop(*source_);
        al.alSourcei(*source_, AL_BUFFER, static_cast<ALint>(buffer));
    }
    // Must come before take_source(), which attaches buffer_ to the new source.
    buffer_ = buffer;
    if (!source_) take_source();
    // A fresh source has just had these applied, but a reused one has not.
    apply_position();
    apply_mix();
    al.alSourcePlay(*source_);
    started_ = true;
}

void AlSound::take_source() {
    const ALuint s = engine_.take_source();
    // Stored before the apply_ calls below, which all read source_.
    source_ = s;
    auto& al = engine_.al();
    al.alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer_));
    // The engine turns positions into the head's frame itself.
    al.alSourcei(s, AL_SOURCE_RELATIVE, AL_TRUE);
    al.alSourcef(s, AL_REFERENCE_DISTANCE, static_cast<ALfloat>(engine_.reference_distance()));
    apply_rolloff();
    al.alSourcef(s, AL_MAX_DISTANCE, static_cast<ALfloat>(engine_.max_distance()));
    apply_direct_channels();
    apply_position();
    apply_mix();
    // Looping may have been set while no source was held, so it is passed on here.
    al.alSourcei(s, AL_LOOPING, looping_ ? AL_TRUE : AL_FALSE);
}

// The source is handed to the engine rather than stopped here, and the next play takes a new one.
// A source from an earlier generation is merely forgotten.
void AlSound::stop() {
    if (holds_source()) engine_.retire_source(*source_);
    source_.reset();
    started_ = false;
}

void AlSound::pause() {
    if (holds_source()) engine_.al().alSourcePause(*source_);
}

void AlSound::resume() {
    // alSourcePlay would restart a source that is already playing from its beginning, hence the
    // test for a paused one.
    if (holds_source() && paused()) engine_.al().alSourcePlay(*source_);
}

namespace {
ALint source_state(AudioEngine& engine, ALuint source) {
    // If the query fails, this value remains and the sound reads as neither playing nor paused.
    ALint state = AL_INITIAL;
    engine.al().alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}
}  // namespace

bool AlSound::playing() const { return holds_source() && source_state(engine_, *source_) == AL_PLAYING; }

bool AlSound::paused() const { return holds_source() && source_state(engine_, *source_) == AL_PAUSED; }

double AlSound::offset() const {
    if (!holds_source()) return 0.0;
    ALfloat seconds = 0.0f;
    engine_.al().alGetSourcef(*source_, AL_SEC_OFFSET, &seconds);
    return seconds;
}

void AlSound::set_gain(double gain) {
    gain_ = gain;
    apply_mix();
}

// With an automatic distance mix, a dry or wet gain set by hand lasts only until the next position
// update of a spatialized sound.
void AlSound::set_dry_gain(double gain) {
    dry_gain_ = gain;
    apply_mix();
}

void AlSound::set_wet_gain(double gain) {
    wet_gain_ = gain;
    apply_mix();
}

void AlSound::set_send_to_reverb(bool on) {
    send_to_reverb_ = on;
    apply_mix();
}

void AlSound::set_looping(bool on) {
    looping_ = on;
    if (holds_source()) engine_.al().alSourcei(*source_, AL_LOOPING, on ? AL_TRUE : AL_FALSE);
}

void AlSound::set_spatialized(bool on) {
    spatialized_ = on;
    // The calls below use the source without checking for one.
    if (!holds_source()) return;
    // The buffer for the new path waits for the next play.
    apply_rolloff();
    apply_direct_channels();
    apply_position();
}

void AlSound::set_planar(double x, double y, double z) {
    // A NaN or infinite coordinate is ignored and the last good position stays.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return;
    planar_ = Planar{x, y, z};
    apply_position();
}

// An unheard sound keeps running at zero gain, so it is at the right place when heard again.
void AlSound::set_heard(bool heard) {
    if (heard == heard_) return;
    heard_ = heard;
    apply_mix();
}

SoundMix AlSound::mix() const {
    const double kind_volume = engine_alive() ? engine_.kind_volume(spec_.kind) : 1.0;
    return compute_mix(gain_ * kind_volume * (heard_ ? 1.0 : 0.0), plain_mono_, spatialized_, send_to_reverb_,
                       dry_gain_, wet_gain_, engine_alive() && engine_.reverb_slot().has_value());
}

void AlSound::apply_mix() {
    if (!holds_source()) return;
    const SoundMix m = mix();
    auto& al = engine_.al();
    const ALuint s = *source_;
    al.alSourcef(s, AL_GAIN, static_cast<ALfloat>(m.source_gain));
    // At full gain no filter is needed. OpenAL copies a filter's settings when it is attached, so
    // each change of gain has to attach it again.
    const ALuint direct = m.direct_gain >= 1.0 ? AL_FILTER_NULL : engine_.flat_filter(m.direct_gain);
    al.alSourcei(s, AL_DIRECT_FILTER, static_cast<ALint>(direct));
    // Without a reverb there is no send to set, and compute_mix has already put the wet share into
    // the source gain.
    if (const auto slot = engine_.reverb_slot()) {
        if (send_to_reverb_) {
            const ALuint send = m.send_gain >= 1.0 ? AL_FILTER_NULL : engine_.flat_filter(m.send_gain);
            al.alSource3i(s, AL_AUXILIARY_SEND_FILTER, static_cast<ALint>(*slot), 0,
                          static_cast<ALint>(send));
        } else {
            // Detached explicitly, or a send set earlier would go on feeding the reverb.
            al.alSource3i(s, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
        }
    }
}

// A factor of zero switches distance attenuation off for plain sounds. The caller must make sure a
// source is held.
void AlSound::apply_rolloff() {
    const auto rolloff = static_cast<ALfloat>(spatialized_ ? engine_.rolloff_factor() : 0.0);
    auto& al = engine_.al();
    al.alSourcef(*source_, AL_ROLLOFF_FACTOR, rolloff);
    // The reverb send falls off with distance exactly as the direct sound does.
    al.alSourcef(*source_, AL_ROOM_ROLLOFF_FACTOR, rolloff);
}

void AlSound::apply_direct_channels() {
    if (!engine_.direct_channels_supported()) return;
    // Plain sounds send their channels straight to the matching outputs; spatialized ones need
    // this off to be placed in space.
    engine_.al().alSourcei(*source_, AL_DIRECT_CHANNELS_SOFT,
                           spatialized_ ? AL_FALSE : engine_.direct_channels_mode());
}

// Says whether the gains changed, so that the caller touches the mix only when needed. The
// distance is taken between the stored positions, before any scaling for OpenAL.
bool AlSound::run_distance_mix() {
    if (!reverb_mix_ || !reverb_mix_->auto_mix) return false;
    const Planar h = engine_.head_position();
    const double dx = planar_.x - h.x, dy = planar_.y - h.y, dz = planar_.z - h.z;
    const auto [wet, dry] = distance_wet_dry(*reverb_mix_, std::sqrt(dx * dx + dy * dy + dz * dz));
    if (wet == wet_gain_ && dry == dry_gain_) return false;
    wet_gain_ = wet;
    dry_gain_ = dry;
    return true;
}

// The position given to OpenAL is relative to the head, so this has to run again when the head
// moves or turns, not only when the sound does.
void AlSound::apply_position() {
    if (!holds_source()) return;
    auto& al = engine_.al();
    if (!spatialized_) {
        // The source is head-relative, so the origin puts a plain sound at the listener.
        al.alSource3f(*source_, AL_POSITION, 0.0f, 0.0f, 0.0f);
        return;
    }
    const auto head = normalize_to_head(planar_, engine_.head_position(), engine_.head_orientation(),
                                        engine_.distance_scale());
    const auto p = csl_to_openal(head[0], head[1], head[2]);
    al.alSource3f(*source_, AL_POSITION, static_cast<ALfloat>(p[0]), static_cast<ALfloat>(p[1]),
                  static_cast<ALfloat>(p[2]));
    if (run_distance_mix()) apply_mix();
}

}  // namespace quorrel
