#pragma once

#include <optional>
#include <string>

namespace quorrel {

struct App;

// A level to play next, and whether the player chose it (which puts up the
// headphones notice) rather than being carried on to it.
struct LevelToPlay {
    std::string level;
    bool launched = true;
};

// The pause screen's answer: back to the level, on to a level, or the end
// of the program (neither).
struct PauseAnswer {
    bool resume = false;
    std::optional<LevelToPlay> next;
};

// The opening sting: the studio line (and `notice`, when there is one, after
// it) and the splash sound, cut short by
// Enter, Escape or the window closing, then the menu atmosphere.
void splash(App& app, const std::optional<std::string>& notice = std::nullopt);

// The main menu and everything behind it; the level to play, or nothing to
// end the program.
std::optional<std::string> main_menu_loop(App& app);

// The level list: ("quit", nothing) ends the program, ("play", level) plays
// it, anything else goes back.
struct ListAnswer {
    bool quit = false;
    std::optional<std::string> level;
};
ListAnswer level_list(App& app);

// The settings with their keys and controller screens; "back" or "quit".
std::string settings_loop(App& app);

// Opened with the pause action during play.
PauseAnswer pause_screen(App& app);

// The win, lose or end screen once the level's outcome is set.
std::optional<LevelToPlay> after_level(App& app);

}  // namespace quorrel
