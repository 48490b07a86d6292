/*
 * Plays menu sounds and moves a private clock that drives fades and delayed calls. play_atmos
 * builds a bank for one level, starts its matching sounds silent and hands each to monitors_;
 * update then advances the clock and with it the fades. stop_atmos is the shared teardown that
 * play_atmos runs first, and it empties the timer list too, so a call_later meant to accompany a
 * new atmosphere has to come after play_atmos.
 */
#include "game/menu_audio.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "save/progress.h"

namespace quorrel {

namespace {

// Compares the first five characters in either case: "atmos_wind" passes, "ATMO" fails on length.
// The cast is needed because toupper is undefined for a negative char.
bool is_atmosphere(const std::string& name) {
    static constexpr std::string_view PREFIX = "ATMOS";
    if (name.size() < PREFIX.size()) return false;
    for (std::size_t i = 0; i < PREFIX.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != PREFIX[i]) return false;
    }
    return true;
}

}  // namespace

MenuAudio::MenuAudio(SoundBank* menu_bank, BankFactory bank_factory, GameProgress* progress)
    : menu_bank_(menu_bank), bank_factory_(std::move(bank_factory)), progress_(progress) {}

MenuAudio::~MenuAudio() {
    monitors_.clear();
    atmos_.clear();
    last_ui_.reset();
}

void MenuAudio::play_ui_sound(const std::string& name) {
    if (!menu_bank_) return;
    SoundPtr sound = menu_bank_->sound(name);
    if (!sound) return;
    if (last_ui_ && last_ui_ != sound) last_ui_->stop();
    sound->set_spatialized(false);
    sound->set_gain(1.0);
    sound->set_looping(false);
    sound->play();
    last_ui_ = std::move(sound);
}

std::vector<SoundPtr> MenuAudio::play_atmos() {
    stop_atmos();
    if (!bank_factory_) return {};
    const std::string level =
        progress_ ? progress_->get_last_playlist() : std::string(GameProgress::FIRST_LEVEL);
    // The old bank goes only now: its sounds were stopped above.
    atmos_bank_ = bank_factory_(level);
    if (!atmos_bank_) return {};
    for (const std::string& name : atmos_bank_->declared_names()) {
        if (!is_atmosphere(name)) continue;
        SoundPtr sound = atmos_bank_->sound(name);
        if (!sound) continue;
        sound->set_looping(true);
        // Set before play, so nothing is heard at another gain ahead of the first fade step; at
        // position 0.125 the fade gives 0.125 / 0.5 = 0.25.
        sound->set_gain(0.0);
        sound->play();
        Sound* raw = sound.get();
        monitors_.add(
            sound,
            [raw](double position, double) {
                if (position < ATMOS_FADE_IN) {
                    raw->set_gain(position / ATMOS_FADE_IN);
                    return false;
                }
                raw->set_gain(1.0);
                return true;
            },
            this);
        atmos_.push_back(std::move(sound));
    }
    return atmos_;
}

void MenuAudio::stop_atmos() {
    for (const SoundPtr& sound : atmos_) {
        if (sound->playing() || sound->paused()) sound->stop();
    }
    atmos_.clear();
    monitors_.remove_owner(this);
    timers_.clear();
}

void MenuAudio::call_later(double delay, std::function<void()> fn) {
    timers_.push_back({now_ + delay, next_seq_++, std::move(fn)});
}

// A negative or NaN dt counts as zero, but timers already due still run.
void MenuAudio::update(double dt) {
    if (dt > 0.0) now_ += dt;
    monitors_.advance(dt > 0.0 ? dt : 0.0);
    std::vector<Timer> due;
    // Waiting timers stay in front, due ones go to the tail. Ten frames of 0.1 sum to
    // 0.9999999999999999, so without the tolerance a timer of 1.0 would wait one frame longer.
    auto it = std::stable_partition(timers_.begin(), timers_.end(),
                                    [&](const Timer& t) { return t.due > now_ + TOLERANCE; });
    due.assign(std::make_move_iterator(it), std::make_move_iterator(timers_.end()));
    timers_.erase(it, timers_.end());
    std::sort(due.begin(), due.end(),
              [](const Timer& a, const Timer& b) { return a.due != b.due ? a.due < b.due : a.seq < b.seq; });
    // Taken out before any runs: a timer may set new ones or drop the rest.
    for (Timer& t : due) t.fn();
}

}  // namespace quorrel
