#pragma once

#include "autopilot/driver.h"

namespace quorrel {

struct App;

// One real frame of a loaded level with nobody at the keys: the input is
// polled (and its events dropped), the frame waited out at FRAME_HZ, and the
// game advanced by the frame's time, capped. Returns the frame's measured
// time in seconds, uncapped.
double run_idle_frame(App& app);

// The automatic player's view of the running game on the real audio
// device: its feet and turns go through the move interpreter as a player's
// keys would, and time passes in real frames.
class GameDriver : public Driver {
public:
    explicit GameDriver(App& app) : app_(app) {}

    Level& level() override;
    Player& player() override;
    MoveInterpretor& interpreter() override;
    double now() const override;
    bool foot(std::string_view foot) override;
    bool turn(double radians) override;
    // Runs real frames until dt seconds of wall time have gone by.
    void step(double dt) override;

private:
    App& app_;
    // Wall time run beyond what was asked, owed back to the next step so
    // that frame-sized steps add up to the time the player meant.
    double overrun_ = 0.0;
};

}  // namespace quorrel
