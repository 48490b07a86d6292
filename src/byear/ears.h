#pragma once

#include <string_view>
#include <vector>

namespace quorrel {

// What a person at the keys has of a game: the sound reaching each ear, the
// feet, turning and a clock. No positions and no names.
class Ears {
public:
    static constexpr int SAMPLE_RATE = 44100;

    virtual ~Ears() = default;

    virtual double now() const = 0;
    // A foot key pressed and let go: true when a step followed, which a
    // person hears as their own footstep.
    virtual bool foot(std::string_view foot) = 0;
    // Turning held for a moment; positive turns left (radians).
    virtual void turn(double radians) = 0;
    // Lets dt seconds pass and gives what the two ears heard meanwhile,
    // interleaved left, right, at SAMPLE_RATE.
    virtual std::vector<float> listen(double dt) = 0;
    // The level is over: a person hears it end.
    virtual bool over() const = 0;
};

}  // namespace quorrel
