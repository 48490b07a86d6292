#pragma once

#include <string>

namespace quorrel {

struct App;

// Degrees to turn in a frame of dt seconds at `rate` degrees a second:
// positive turns left. Both turn keys held cancel out; the stick's
// deflection (-1 left to 1 right) adds to the keys.
double turn_degrees(bool left_held, bool right_held, double stick, double rate, double dt);

// The sentence for a level name the game data does not have.
std::string no_such_level(const std::string& name);
// The sentence for a level whose data is there but cannot be read.
std::string level_unreadable(const std::string& title);

// Puts a level in front of the player: unlocked in the progress, its
// spoken name printed, the headphones notice up when the player chose it
// (rather than a retry or the next level of a win), and a fresh replay log.
// A level the game data does not have throws, leaving the progress alone.
void start_level(App& app, const std::string& name, bool launched = true);

// One key going down during play.
void handle_action(App& app, const std::string& action);

// The play loop from `name` on, through pauses and the screens after each
// level, until the player quits or closes the window. A level whose data
// cannot be read is told and leads to the main menu, not out of the game.
void play(App& app, const std::string& name);

}  // namespace quorrel
