#pragma once

#include <memory>
#include <optional>
#include <string>

#include "sound/sound_kind.h"

namespace quorrel {

// What a playlist (or a later declaration) says about one sound; whoever
// makes sounds builds them from this.
struct SoundSpec {
    std::string name;
    std::string path;  // under the game data root, or any path on disk
    bool spatialized = false;
    bool preload = false;
    bool unload_on_stop = false;
    std::optional<double> gain;  // absent: 1.0
    bool trim_lead = false;
    SoundKind kind = SoundKind::effects;  // whose volume setting it follows
};

// Distance-driven dry/wet balance: the wet share moves from min_wet_send to
// max_wet_send as the sound moves from min_distance to max_distance away.
struct ReverbMix {
    bool auto_mix = true;
    double min_distance = 1.0;
    double max_distance = 100.0;
    double min_wet_send = 0.05;
    double max_wet_send = 0.3;

    friend bool operator==(const ReverbMix&, const ReverbMix&) = default;
};

// A world position in level units.
struct Planar {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    friend bool operator==(const Planar&, const Planar&) = default;
};

// One playable sound, exactly as game logic sees it. The audio engine's
// sound and the simulator's FakeSound implement it, so the level, agents and
// player run unchanged in the game, the simulator and the tests.
//
// One voice at a time: play on a playing sound restarts it. A stopped sound
// is not "ended": only a sound that ran to its end by itself is.
class Sound {
public:
    virtual ~Sound() = default;

    virtual const std::string& name() const = 0;
    virtual double duration() const = 0;  // seconds

    virtual void play() = 0;
    virtual void stop() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;  // only continues a paused sound

    virtual bool playing() const = 0;
    virtual bool paused() const = 0;
    virtual bool ended() const = 0;
    virtual double offset() const = 0;  // playback position in seconds; wraps for a loop

    virtual double gain() const = 0;  // linear
    virtual void set_gain(double gain) = 0;
    virtual double dry_gain() const = 0;
    virtual void set_dry_gain(double gain) = 0;
    virtual double wet_gain() const = 0;
    virtual void set_wet_gain(double gain) = 0;
    virtual bool send_to_reverb() const = 0;
    virtual void set_send_to_reverb(bool on) = 0;
    virtual bool looping() const = 0;
    virtual void set_looping(bool on) = 0;
    // Positioned in 3D (through the HRTF) or flat; takes full effect at the next play.
    virtual bool spatialized() const = 0;
    virtual void set_spatialized(bool on) = 0;

    virtual Planar planar() const = 0;
    // A position with any coordinate not finite is ignored and the old one stays.
    virtual void set_planar(double x, double y, double z = 0.0) = 0;

    virtual const std::optional<ReverbMix>& reverb_mix() const = 0;
    virtual void set_reverb_mix(std::optional<ReverbMix> mix) = 0;
};

// The bank keeps one shared object per name; agents, monitors and the game
// hold it alongside. A redeclared name gets a new object while holders of
// the old one keep a valid (if orphaned) sound.
using SoundPtr = std::shared_ptr<Sound>;

}  // namespace quorrel
