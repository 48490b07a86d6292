#pragma once

#include <optional>
#include <string>

#include "sound/sim_clock.h"
#include "sound/sound.h"

namespace quorrel {

// A sound that plays against the simulator's clock for exactly the length it
// is given (its recorded file's, normally), without an audio device.
// Settings are stored and read back but change nothing.
class FakeSound : public Sound {
public:
    FakeSound(SimClock& clock, std::string name, std::string path, bool spatialized, double duration);

    const std::string& name() const override { return name_; }
    const std::string& path() const { return path_; }
    double duration() const override { return duration_; }
    int plays() const { return plays_; }
    // Where the sound stood as its last play began: what a listener places its onset by.
    Planar planar_at_play() const { return planar_at_play_; }

    void play() override;
    void stop() override;
    void pause() override;
    void resume() override;

    bool playing() const override;
    bool paused() const override { return pause_time_.has_value(); }
    // `started_` tells a sound that ran out from one that was stopped or never played, as none of
    // these is playing or paused.
    bool ended() const override { return started_ && !playing() && !paused(); }
    double offset() const override;

    double gain() const override { return gain_; }
    void set_gain(double g) override { gain_ = g; }
    double dry_gain() const override { return dry_gain_; }
    void set_dry_gain(double g) override { dry_gain_ = g; }
    double wet_gain() const override { return wet_gain_; }
    void set_wet_gain(double g) override { wet_gain_ = g; }
    bool send_to_reverb() const override { return send_to_reverb_; }
    void set_send_to_reverb(bool on) override { send_to_reverb_ = on; }
    bool looping() const override { return looping_; }
    // Acts on a sound already under way: with a 2 s length and 5 s elapsed, looping gives offset
    // 1, and switching it off ends the sound at once with offset 2.
    void set_looping(bool on) override { looping_ = on; }
    bool spatialized() const override { return spatialized_; }
    void set_spatialized(bool on) override { spatialized_ = on; }
    Planar planar() const override { return planar_; }
    void set_planar(double x, double y, double z = 0.0) override;
    const std::optional<ReverbMix>& reverb_mix() const override { return reverb_mix_; }
    void set_reverb_mix(std::optional<ReverbMix> mix) override { reverb_mix_ = mix; }

private:
    double elapsed() const;  // time played since the start, up to a pause

    SimClock& clock_;
    std::string name_;
    std::string path_;
    double duration_;
    bool spatialized_;
    double gain_ = 1.0;
    double dry_gain_ = 1.0;
    double wet_gain_ = 0.0;
    bool send_to_reverb_ = false;
    std::optional<ReverbMix> reverb_mix_;
    bool looping_ = false;
    Planar planar_;
    Planar planar_at_play_;
    // Empty until `play` and again after `stop`; a sound that ran to its end keeps it, so
    // `offset()` then reports the full duration.
    std::optional<double> start_time_;
    std::optional<double> pause_time_;
    bool started_ = false;
    int plays_ = 0;
};

}  // namespace quorrel
