#pragma once

#include <string>
#include <string_view>

#include "entities/game_agent.h"
#include "entities/later.h"
#include "sound/sound.h"

namespace quorrel {

// A thing the player walks into: a sensor, a door, an exit, an egg. While
// active it sounds a looping beacon, optionally after a one-off intro. When
// reached it fires OnCollide and plays its collect sound in the player's
// head; when that ends it switches itself off, wakes the next collectible of
// its chain by name and fires OnSoundEnd.
class Collectible : public GameAgent {
public:
    static constexpr ReverbMix INTRO_REVERB{true, 1.0, 2.0, 0.1, 0.75};
    static constexpr ReverbMix LOOP_REVERB{true, 1.0, 100.0, 0.05, 0.3};

    using GameAgent::GameAgent;

    bool apply_property(std::string_view key, const std::string& value) override;

    // Starts the intro (or the beacon). A collectible never fires OnActivate.
    void activate() override;
    // Clears `collected`, then stops its sound and fires OnDeactivate.
    void deactivate() override;

    void play_intro_sound();
    void start_loop();
    void play_collect_sound();

    // Fires once per activation: OnCollide, then the collect sound.
    void collides_with_player() override;

    std::string intro_sound;
    std::string loop_sound;
    std::string collect_sound;
    std::string next_collectible;
    bool collected = false;

private:
    // Takes over from the sound it is playing: stops that, and holds the
    // named sound (or nothing) as its own.
    SoundPtr take(const std::string& name);
    // Runs once the collect sound has played out.
    void finish();

    // Counts activations, so a beacon held back for a line starts only for
    // the activation that held it.
    int activations_ = 0;
    Later later_;
};

}  // namespace quorrel
