#include "entities/sound_agent.h"

#include <memory>

#include "core/messages.h"
#include "sound/sound_bank.h"
#include "world/level.h"

namespace quorrel {

SoundAgent::SoundAgent(MessageBus& bus, std::string name, Point position, SoundBank* bank, Level* level)
    : GameAgent(bus, std::move(name), position, bank, level) {
    bus.subscribe(msg::TAV_INPUT_DoubleTap, this, [this] { skip(); });
}

bool SoundAgent::apply_property(std::string_view key, const std::string& value) {
    if (key == "looping") {
        looping = parse_flag(value);
    } else if (key == "skippable") {
        skippable = parse_flag(value);
    } else if (key == "onXrail") {
        on_x_rail = parse_flag(value);
    } else if (key == "onYrail") {
        on_y_rail = parse_flag(value);
    } else {
        return GameAgent::apply_property(key, value);
    }
    return true;
}

void SoundAgent::activate() {
    // A deactivation within the delay does not withdraw the start.
    bus().call_after(
        CREATE_DELAY, this, [this] { create_spatialized_sound(); }, Token(this, "create"));
    GameAgent::activate();
}

void SoundAgent::create_spatialized_sound() {
    std::vector<std::string> list = sounds();
    SoundBank* b = bank();
    if (list.empty() || !b) return;

    std::size_t index = level() ? static_cast<std::size_t>(level()->rand()) % list.size() : 0;
    const std::string& entry = list[index];
    // An entry that names no sound stands for the takes that begin with it;
    // an empty entry therefore picks among everything declared.
    SoundPtr s = b->sound(entry);
    if (!s) s = b->any_sound_with_prefix(entry);
    sound = s;
    if (!s) return;

    s->set_spatialized(spatialized);
    if (spatialized) update_spatialized_sound();
    // A loop starts where the level's duck already has its fellows.
    s->set_gain(looping && level() ? gain * level()->mix().loop_gain() : gain);
    s->set_looping(looping);
    s->play();
    if (level()) level()->mix().add_line(s);
    watch_end(s);

    if (skippable && active && level() && level()->can_skip_sound(s->name())) {
        bus().post(msg::TAV_MESSAGE_ShowSkipButton);
    }
}

void SoundAgent::watch_end(const SoundPtr& s) {
    Level* lv = level();
    if (!lv) return;
    const std::string line = s->name();
    if (!looping) {
        // A sound stopped instead of ending reports nothing, so a skipped or
        // deactivated line fires no second end. The trigger waits for the
        // drain, ahead of the messages already queued.
        lv->monitors().add(
            s,
            [this, lv, line](double pos, double dur) {
                if (pos < dur) return false;
                if (lv->on_line_ended) lv->on_line_ended(line);
                bus().dispatch_async(later_.guard([this] { trigger_on_sound_end(); }));
                return true;
            },
            this);
    } else if (lv->on_line_ended) {
        // A looping line has been heard once it first wraps.
        lv->monitors().add_end_callback(
            s,
            [this, lv, line, watched = s.get(), told = std::make_shared<bool>(false)] {
                // The pump may call a copy of this callback: the flag lives outside it.
                if (*told || sound.get() != watched) return;
                *told = true;
                if (lv->on_line_ended) lv->on_line_ended(line);
            },
            this);
    }
}

void SoundAgent::trigger_on_sound_end() {
    bus().post(msg::TAV_MESSAGE_RemoveFullScreenImage);
    if (skippable && sound && level()) level()->save_skippable_sound(sound->name());
    trigger("OnSoundEnd");
}

bool SoundAgent::skip() {
    if (!skippable || !active || !sound || !sound->playing()) return false;
    if (!level() || !level()->can_skip_sound(sound->name())) return false;
    bus().post(msg::TAV_MESSAGE_RemoveFullScreenImage);
    sound->stop();
    trigger_on_sound_end();
    return true;
}

void SoundAgent::on_player_moved(const Params& params) {
    if (auto at = params.point(param::position)) {
        Point p = position();
        if (on_x_rail) p.x = at->x;
        if (on_y_rail) p.y = at->y;
        set_position(p);
    }
    GameAgent::on_player_moved(params);
}

}  // namespace quorrel
