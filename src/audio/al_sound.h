#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "audio/audio_engine.h"
#include "audio/pcm.h"
#include "sound/sound.h"

namespace quorrel {

// A one-channel file played flat is doubled to both ears, each at half level.
inline constexpr double PLAIN_CENTRE_GAIN = 0.5;
// Lead trimming: the first frame louder than peak x 10^(-40/20) marks the
// start, and 2 ms before it are kept so the attack is not clipped.
inline constexpr double TRIM_LEAD_DB = -40.0;
inline constexpr double TRIM_LEAD_KEEP = 0.002;

// The three levels a sound's settings come to: the source's gain, and the
// gains of the direct path and of the reverb send (each at most 1, carried by
// a flat filter when below).
struct SoundMix {
    double source_gain = 1.0;
    double direct_gain = 1.0;
    double send_gain = 0.0;

    friend bool operator==(const SoundMix&, const SoundMix&) = default;
};

SoundMix compute_mix(double gain, bool plain_mono, bool spatialized, bool send_to_reverb, double dry_gain,
                     double wet_gain, bool has_reverb);

// The (wet, dry) pair a distance-driven mix gives at `distance` level units.
std::pair<double, double> distance_wet_dry(const ReverbMix& mix, double distance);

Pcm trim_lead(const Pcm& pcm);

// A sound played through OpenAL: a buffer shared through the engine, one
// pooled source while in use, and its own settings. Positioned sounds play a
// one-channel buffer through the HRTF relative to the head; flat sounds play
// the file's channels straight to the ears.
class AlSound : public Sound {
public:
    AlSound(AudioEngine& engine, SoundSpec spec, const CachedBuffer& buffer, BufferMode mode);
    ~AlSound() override;
    AlSound(const AlSound&) = delete;
    AlSound& operator=(const AlSound&) = delete;

    const std::string& name() const override { return spec_.name; }
    const SoundSpec& spec() const { return spec_; }
    double duration() const override { return duration_; }

    void play() override;
    void stop() override;
    void pause() override;
    void resume() override;

    bool playing() const override;
    bool paused() const override;
    bool ended() const override { return started_ && !playing() && !paused(); }
    double offset() const override;

    double gain() const override { return gain_; }
    void set_gain(double gain) override;
    double dry_gain() const override { return dry_gain_; }
    void set_dry_gain(double gain) override;
    double wet_gain() const override { return wet_gain_; }
    void set_wet_gain(double gain) override;
    bool send_to_reverb() const override { return send_to_reverb_; }
    void set_send_to_reverb(bool on) override;
    bool looping() const override { return looping_; }
    void set_looping(bool on) override;
    bool spatialized() const override { return spatialized_; }
    void set_spatialized(bool on) override;
    Planar planar() const override { return planar_; }
    void set_planar(double x, double y, double z = 0.0) override;
    const std::optional<ReverbMix>& reverb_mix() const override { return reverb_mix_; }
    void set_reverb_mix(std::optional<ReverbMix> mix) override { reverb_mix_ = std::move(mix); }

    // Re-applies the position, and the mix where the distance moved it.
    void apply_position();
    // The levels the current settings give, its kind's volume included.
    SoundMix mix() const;
    // Sets the levels again after its kind's volume changed.
    void refresh_mix() { apply_mix(); }
    // A tool's switch, never the game's: an unheard sound plays on exactly as
    // before (its place, its timing, its voice) but adds nothing to the mix,
    // so one run can be rendered again with only some of its sounds.
    void set_heard(bool heard);
    bool heard() const { return heard_; }

    std::optional<ALuint> source() const;
    ALuint buffer() const { return buffer_; }
    bool plain_mono() const { return plain_mono_; }
    bool has_buffer_for(BufferMode mode) const { return buffers_.count(mode) > 0; }

private:
    bool engine_alive() const { return *alive_ != nullptr; }
    bool holds_source() const;
    void take_source();
    void apply_mix();
    void apply_rolloff();
    void apply_direct_channels();
    // Updates the stored dry and wet gains from the distance; true when they moved.
    bool run_distance_mix();

    AudioEngine& engine_;
    std::shared_ptr<AudioEngine* const> alive_;
    SoundSpec spec_;
    ALuint buffer_ = 0;
    std::optional<ALuint> source_;
    unsigned generation_;  // the engine generation the buffers and source belong to
    double duration_;
    double gain_;
    bool looping_ = false;
    bool spatialized_;
    Planar planar_;
    bool send_to_reverb_ = false;
    double dry_gain_ = 1.0;
    double wet_gain_ = 0.0;
    std::optional<ReverbMix> reverb_mix_;
    bool started_ = false;
    bool heard_ = true;
    std::map<BufferMode, std::pair<ALuint, int>> buffers_;  // buffer, channels as decoded
    bool plain_mono_ = false;
};

}  // namespace quorrel
