#include "world/level_mix.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quorrel {

void LevelMix::add_line(const SoundPtr& s) {
    if (!s || s->looping() || s->duration() < LINE_SECONDS) return;
    lines_.push_back(s);
}

bool LevelMix::line_playing() const {
    return std::any_of(lines_.begin(), lines_.end(), [](const std::weak_ptr<Sound>& w) {
        const SoundPtr s = w.lock();
        return s && s->playing();
    });
}

void LevelMix::after_lines(std::function<void()> then) { held_.push_back(std::move(then)); }

void LevelMix::tick(bool beacon_wanted, const std::vector<Loop>& loops) {
    // Lines heard out are forgotten, so the list stays as short as what speaks.
    std::erase_if(lines_, [](const std::weak_ptr<Sound>& w) {
        const SoundPtr s = w.lock();
        return !s || !s->playing();
    });
    const bool speaking = !lines_.empty();
    const double aim = beacon_wanted || speaking ? DUCK_DB : 0.0;
    duck_db_ =
        aim < duck_db_ ? std::max(aim, duck_db_ - DUCK_STEP_DB) : std::min(aim, duck_db_ + DUCK_STEP_DB);
    const double g = loop_gain();
    for (const Loop& l : loops)
        if (l.sound) l.sound->set_gain(l.gain * g);
    if (!speaking && !held_.empty()) {
        // Held code may hold more (a beacon that starts a line): that waits for the next tick.
        auto due = std::exchange(held_, {});
        for (auto& then : due) then();
    }
}

double LevelMix::loop_gain() const { return std::pow(10.0, duck_db_ / 20.0); }

}  // namespace quorrel
