#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "sound/sound.h"

namespace quorrel {

// The level's mix as it plays. A player finds the beacon by ear and follows
// a line by ear, so both must stand clear of the rest: while a beacon is to
// be found or a line is spoken, the level's loops (its atmospheres and any
// other looping sound agent) are ducked, and a beacon's loop waits until the
// line before it has ended. Monsters are never ducked: they must be heard.
class LevelMix {
public:
    static constexpr double DUCK_DB = -10.0;
    // A fade, not a jump: about 0.4 s down and back, in level ticks.
    static constexpr double DUCK_STEP_DB = 2.5;
    // A one-off this long or longer is a line (narration, a prompt); shorter
    // ones are effects, which duck nothing.
    static constexpr double LINE_SECONDS = 1.5;

    // A sound that is a line while it plays; shorter sounds are ignored.
    void add_line(const SoundPtr& s);
    bool line_playing() const;
    // Runs `then` at the first tick at which no line plays (the caller
    // guards it against outliving its owner).
    void after_lines(std::function<void()> then);

    // One level tick: the duck moves a step towards where it should be and
    // is applied to `loops` (each with the gain its agent gives it); code
    // held for the lines runs once they are over.
    struct Loop {
        SoundPtr sound;
        double gain = 1.0;
    };
    void tick(bool beacon_wanted, const std::vector<Loop>& loops);

    // What a level loop's own gain is multiplied by now.
    double loop_gain() const;

private:
    double duck_db_ = 0.0;
    std::vector<std::weak_ptr<Sound>> lines_;
    std::vector<std::function<void()>> held_;
};

}  // namespace quorrel
