#include "sound/monitor_pump.h"

#include <algorithm>

namespace quorrel {

template <class Pred>
void MonitorPump::remove_if(Pred pred) {
    // Entries are flagged as well as dropped, so a pass that took a snapshot
    // before the removal skips them.
    auto it = std::remove_if(entries_.begin(), entries_.end(), [&](const EntryPtr& e) {
        if (!pred(*e)) return false;
        e->removed = true;
        return true;
    });
    entries_.erase(it, entries_.end());
}

// Matches by address, not by sound, so a replacement monitor that a callback added for the same
// sound survives the removal of the old entry.
void MonitorPump::remove_entry(const EntryPtr& target) {
    remove_if([&](const Entry& e) { return &e == target.get(); });
}

void MonitorPump::add(const SoundPtr& sound, PositionFn fn, const void* owner) {
    remove_if([&](const Entry& e) { return e.sound == sound && !e.is_end_callback(); });
    auto e = std::make_shared<Entry>();
    e->sound = sound;
    e->fn = std::move(fn);
    e->owner = owner;
    entries_.push_back(std::move(e));
}

void MonitorPump::add_end_callback(const SoundPtr& sound, EndCallback fn, const void* owner) {
    remove_if([&](const Entry& e) { return e.sound == sound && e.is_end_callback(); });
    auto e = std::make_shared<Entry>();
    e->sound = sound;
    e->owner = owner;
    e->loop_cb = std::move(fn);
    entries_.push_back(std::move(e));
}

void MonitorPump::remove_sound(const Sound* sound) {
    remove_if([&](const Entry& e) { return e.sound.get() == sound; });
}

void MonitorPump::remove_owner(const void* owner) {
    remove_if([&](const Entry& e) { return e.owner == owner; });
}

void MonitorPump::clear() {
    remove_if([](const Entry&) { return true; });
    accumulator_ = 0.0;
}

bool MonitorPump::watches(const Sound* sound) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const EntryPtr& e) { return e->sound.get() == sound; });
}

int MonitorPump::advance(double dt) {
    accumulator_ += dt;
    int passes = 0;
    // The tolerance makes a dt of exactly one period fire once despite rounding.
    while (accumulator_ >= PERIOD - 1e-9) {
        // Taken off before the pass runs, so a callback that calls `clear` leaves exactly zero and
        // the remaining passes are dropped. A dt of 0.025 runs two passes and keeps 0.005.
        accumulator_ -= PERIOD;
        fire();
        ++passes;
    }
    return passes;
}

void MonitorPump::fire() {
    // The pass walks a snapshot, whose references keep every entry (and so
    // the callback running) alive while a callback removes or replaces it:
    // an entry's callbacks are never changed once it is made. The snapshot's
    // memory is reused from pass to pass; a pass run from inside a callback
    // finds it taken and makes its own.
    std::vector<EntryPtr> snapshot = std::move(spare_snapshot_);
    snapshot.assign(entries_.begin(), entries_.end());
    for (const EntryPtr& e : snapshot) {
        if (e->removed) continue;
        Sound& s = *e->sound;
        if (e->is_end_callback()) {
            if (!s.playing()) continue;
            double pos = s.offset();
            if (pos + 1e-6 < e->last_pos) e->loop_cb();
            e->last_pos = pos;
            continue;
        }
        if (s.playing()) {
            double pos = s.offset();
            e->last_pos = pos;
            if (e->fn(pos, s.duration())) remove_entry(e);
        } else if (s.ended()) {
            e->fn(s.duration(), s.duration());
            remove_entry(e);
        } else if (!s.paused()) {
            remove_entry(e);
        }
    }
    snapshot.clear();
    spare_snapshot_ = std::move(snapshot);
}

}  // namespace quorrel
