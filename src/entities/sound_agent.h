#pragma once

#include <string>
#include <string_view>

#include "entities/game_agent.h"
#include "entities/later.h"

namespace quorrel {

// A sound placed in the level: an atmosphere loop, a narration line (often
// skippable once heard to its end), or, without a sound list, an invisible
// proximity trigger. The sound is chosen and started a moment after
// activation, so the activation's own messages are queued before it exists.
class SoundAgent : public GameAgent {
public:
    static constexpr double CREATE_DELAY = 0.05;

    // Subscribes to the skip control after the agent messages.
    SoundAgent(MessageBus& bus, std::string name, Point position, SoundBank* bank, Level* level);

    bool apply_property(std::string_view key, const std::string& value) override;

    // Schedules the sound's start, then fires OnActivate.
    void activate() override;

    // Chooses from the sound list, starts it and watches for its end.
    void create_spatialized_sound();
    // The line is over (played out or skipped): hides the skip control,
    // remembers a skippable line as heard, fires OnSoundEnd.
    void trigger_on_sound_end();
    // What the skip control does to this agent; true when it acted.
    bool skip();

    bool looping = false;
    bool skippable = false;
    bool on_x_rail = false;
    bool on_y_rail = false;

protected:
    // Rails first, so the collision test and the sound see the agent where
    // the rail has put it.
    void on_player_moved(const Params& params) override;

private:
    void watch_end(const SoundPtr& s);

    Later later_;
};

}  // namespace quorrel
