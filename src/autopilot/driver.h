#pragma once

#include <string_view>

namespace quorrel {

class Level;
class MoveInterpretor;
class Player;

// What the automatic player plays through: a level to listen to, the feet
// and the turning of the user, and a way to let game time pass. The headless
// simulator is one; a driver over the running game on the real audio device
// is another.
class Driver {
public:
    virtual ~Driver() = default;

    virtual Level& level() = 0;
    virtual Player& player() = 0;
    virtual MoveInterpretor& interpreter() = 0;
    // Game time in seconds.
    virtual double now() const = 0;
    // Presses and releases that foot ("L" or "R") at once; true when a step
    // was posted.
    virtual bool foot(std::string_view foot) = 0;
    // A relative turn through the interpreter (positive turns left); true
    // when turning was allowed.
    virtual bool turn(double radians) = 0;
    // Lets dt seconds of game time pass.
    virtual void step(double dt) = 0;
};

}  // namespace quorrel
