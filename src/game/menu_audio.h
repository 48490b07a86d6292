#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sound/monitor_pump.h"
#include "sound/sound.h"
#include "sound/sound_bank.h"

namespace quorrel {

class GameProgress;

// Level name to a new bank with that level's playlist loaded.
using BankFactory = std::function<std::unique_ptr<SoundBank>(const std::string& level_name)>;

// The sounds heard outside play, on their own clock: the interface clicks,
// one at a time, and the menu atmosphere, the looping ambience of the level
// last played, faded in over half a second. Menu time runs only when the
// menus are pumped; timers set with call_later fall due on it.
class MenuAudio {
public:
    static constexpr double ATMOS_FADE_IN = 0.5;
    // Slack in the timer comparisons: menu time is a sum of frame times.
    static constexpr double TOLERANCE = 1e-9;

    // Every argument may be absent: no bank means no clicks, no factory no
    // atmosphere, no progress the first level's atmosphere.
    MenuAudio(SoundBank* menu_bank, BankFactory bank_factory, GameProgress* progress);
    ~MenuAudio();
    MenuAudio(const MenuAudio&) = delete;
    MenuAudio& operator=(const MenuAudio&) = delete;

    // Plays an interface sound flat at full gain; a different one still
    // sounding is cut, the same one restarts. Unknown names play nothing.
    void play_ui_sound(const std::string& name);

    // Starts every "ATMOS..." sound of the level last played, looping and
    // fading in; returns them. Whatever atmosphere played before stops first.
    std::vector<SoundPtr> play_atmos();
    // Stops the atmosphere, its fades and every pending timer.
    void stop_atmos();

    // Runs fn once menu time has moved on by delay.
    void call_later(double delay, std::function<void()> fn);
    // Menu time moves on (never back): fades advance, due timers run in
    // order of their time, equal times in the order they were set.
    void update(double dt);

    double now() const { return now_; }
    const std::vector<SoundPtr>& atmos() const { return atmos_; }
    const SoundPtr& last_ui_sound() const { return last_ui_; }
    MonitorPump& monitors() { return monitors_; }

private:
    struct Timer {
        double due;
        std::uint64_t seq;
        std::function<void()> fn;
    };

    SoundBank* menu_bank_;
    BankFactory bank_factory_;
    GameProgress* progress_;
    SoundPtr last_ui_;
    // Owns the atmosphere's sounds until the next atmosphere replaces it.
    std::unique_ptr<SoundBank> atmos_bank_;
    std::vector<SoundPtr> atmos_;
    double now_ = 0.0;
    MonitorPump monitors_;
    std::vector<Timer> timers_;
    std::uint64_t next_seq_ = 0;
};

}  // namespace quorrel
