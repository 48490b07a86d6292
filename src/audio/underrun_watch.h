#pragma once

#include <deque>
#include <optional>

namespace quorrel {

// When a sound card counts as not keeping up. A device clock counts the
// sound the mixer has handed to the card; every time the card runs dry or
// the mixer stalls, that clock falls behind the steady clock for good.
struct UnderrunRules {
    // One period of the device's buffer. The clock moves in steps of about
    // this much, so a reading may lag by up to one period without anything
    // having been lost; an underrun is a further period lost on top.
    double period_seconds = 256.0 / 44100.0;
    // A sound card's crystal may run this much slower than the computer's
    // clock (a fraction: 0.005 is 0.5 %, far looser than any real crystal);
    // a lag growing no faster is drift, never an underrun.
    double drift_tolerance = 0.005;
    // This many underruns within the window mean the card does not sustain
    // the latency; fewer are a hiccup (the first mix of a start, a busy
    // moment of the machine).
    int underruns_to_give_up = 3;
    double window_seconds = 10.0;
    // Sound lost again this soon after the last loss is the same underrun
    // going on (however often the clock is read), until it has gone on this
    // long: a card that has stopped, or a mixer too slow for the periods,
    // loses sound all the time and counts again every second.
    double same_underrun_seconds = 0.5;
    double counts_again_seconds = 1.0;
    // The first readings only find where the lag stands: a device that is
    // slow to start playing has lost nothing of the game's sound.
    double settle_seconds = 1.0;
};

// Watches pairs of (steady time, device clock) readings for the device
// falling behind. It knows nothing of OpenAL: the engine feeds it what it reads.
class UnderrunWatch {
public:
    explicit UnderrunWatch(UnderrunRules rules = {}) : rules_(rules) {}

    // One reading, both in seconds; `device_seconds` absent means the device
    // has no clock to read, which never counts against it. True once: at the
    // reading that makes the device fail the rules.
    bool sample(double steady_seconds, std::optional<double> device_seconds);

    int underruns() const { return underruns_; }
    bool gave_up() const { return gave_up_; }

private:
    UnderrunRules rules_;
    // The lag (steady minus device time) less the drift allowed since the
    // first reading: only sound lost makes it grow.
    double adjusted_lag(double steady, double device) const;

    std::optional<double> first_steady_;
    double last_steady_ = 0.0;
    double last_device_ = 0.0;
    // The lowest adjusted lag since the last underrun (or since the clock
    // last started over): where the lag stands when nothing is lost.
    double floor_ = 0.0;
    std::optional<double> underrun_began_;  // the one going on, if any
    double last_loss_ = 0.0;
    std::deque<double> recent_;  // steady times of the underruns within the window
    int underruns_ = 0;
    bool gave_up_ = false;
};

}  // namespace quorrel
