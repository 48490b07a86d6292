#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "sound/sound.h"

namespace quorrel {

// Watchers of where sounds are in their playback, run every 10 ms of game
// time by whoever owns the clock (the level, the menus, the simulator);
// never by a thread or the wall clock.
//
// A position monitor sees (position, duration) on every pass while its sound
// plays, and (duration, duration) once when the sound ran to its end; a
// stopped sound reports no end, its monitor just goes. An end callback is
// called each time a playing looping sound wraps back to its start.
//
// Play the sound first and add its monitor afterwards: a sound never started
// is neither playing, paused nor ended, so its monitor is dropped uncalled.
class MonitorPump {
public:
    static constexpr double PERIOD = 0.01;

    // Returns true to be removed.
    using PositionFn = std::function<bool(double position, double duration)>;
    using EndCallback = std::function<void()>;

    // Replaces the sound's position monitor (its end callback stays).
    void add(const SoundPtr& sound, PositionFn fn, const void* owner = nullptr);
    // Replaces the sound's end callback (its position monitor stays).
    void add_end_callback(const SoundPtr& sound, EndCallback fn, const void* owner = nullptr);
    void remove_sound(const Sound* sound);
    void remove_owner(const void* owner);
    void clear();

    // Runs one pass per whole PERIOD gathered; the rest waits for the next call.
    int advance(double dt);
    void fire();

    std::size_t size() const { return entries_.size(); }
    bool watches(const Sound* sound) const;

private:
    struct Entry {
        SoundPtr sound;
        PositionFn fn;  // empty in an end-callback entry
        const void* owner = nullptr;
        double last_pos = 0.0;
        EndCallback loop_cb;  // empty in a position-monitor entry
        bool removed = false;
        bool is_end_callback() const { return static_cast<bool>(loop_cb); }
    };
    using EntryPtr = std::shared_ptr<Entry>;

    template <class Pred>
    void remove_if(Pred pred);
    void remove_entry(const EntryPtr& e);

    std::vector<EntryPtr> entries_;
    std::vector<EntryPtr> spare_snapshot_;  // fire()'s, empty between passes
    double accumulator_ = 0.0;
};

}  // namespace quorrel
