#include "entities/collectible.h"

#include "core/messages.h"
#include "sound/sound_bank.h"
#include "world/level.h"

namespace quorrel {

namespace {

void make_spatial(Sound& s, const ReverbMix& mix) {
    s.set_spatialized(true);
    s.set_reverb_mix(mix);
    s.set_send_to_reverb(true);
}

}  // namespace

bool Collectible::apply_property(std::string_view key, const std::string& value) {
    if (key == "introSound") {
        intro_sound = value;
    } else if (key == "loopSound") {
        loop_sound = value;
    } else if (key == "collectSound") {
        collect_sound = value;
    } else if (key == "nextCollectible") {
        next_collectible = value;
    } else {
        return GameAgent::apply_property(key, value);
    }
    return true;
}

void Collectible::activate() {
    ++activations_;
    play_intro_sound();
}

void Collectible::deactivate() {
    collected = false;
    GameAgent::deactivate();
}

SoundPtr Collectible::take(const std::string& name) {
    if (sound && sound->playing()) sound->stop();
    sound = bank()->sound(name);
    return sound;
}

void Collectible::play_intro_sound() {
    if (!bank()) return;
    // A one-letter intro is a placeholder in the data, not a sound.
    if (intro_sound.size() < 2 || intro_sound == loop_sound) {
        start_loop();
        return;
    }
    SoundPtr s = take(intro_sound);
    if (!s) return;
    make_spatial(*s, INTRO_REVERB);
    s->set_looping(false);
    // Placed before it starts: the onset is what the ear localises, and the
    // sound would otherwise begin from wherever it last played.
    s->set_planar(position().x, position().y, 0.0);
    s->play();
    if (Level* lv = level()) {
        lv->monitors().add(
            s,
            [this](double pos, double dur) {
                if (pos >= dur) bus().dispatch_async(later_.guard([this] { start_loop(); }));
                return pos >= dur;
            },
            this);
    }
}

void Collectible::start_loop() {
    if (!bank()) return;
    if (Level* lv = level(); lv && lv->mix().line_playing()) {
        // A beacon under a line is not heard where it is: it waits for the
        // line to end, unless the player has reached it or it went meanwhile.
        lv->mix().after_lines(later_.guard([this, held = activations_] {
            if (active && !collected && activations_ == held) start_loop();
        }));
        return;
    }
    SoundPtr s = take(loop_sound);
    if (!s) return;
    make_spatial(*s, LOOP_REVERB);
    update_spatialized_sound();
    s->set_looping(true);
    // The beacon keeps whatever gain the sound already has.
    s->play();
}

void Collectible::collides_with_player() {
    if (!active || collected) return;
    trigger("OnCollide");
    play_collect_sound();
    collected = true;
}

void Collectible::play_collect_sound() {
    if (!bank()) return;
    // Without a collect sound the beacon just goes quiet and the chain stops here.
    SoundPtr s = take(collect_sound);
    if (!s) return;
    s->set_spatialized(false);
    s->set_looping(false);
    // Flat now, but a stale position would follow the sound into a later
    // positioned use of the same name.
    s->set_planar(position().x, position().y, 0.0);
    s->play();
    if (Level* lv = level()) {
        lv->monitors().add(
            s,
            [this](double pos, double dur) {
                if (pos >= dur) bus().dispatch_async(later_.guard([this] { finish(); }));
                return pos >= dur;
            },
            this);
    }
}

void Collectible::finish() {
    set_active(false);
    if (!next_collectible.empty()) {
        // Immediate, so the next one's intro starts within this drain.
        Params p;
        p.emplace(param::name, next_collectible);
        bus().post(msg::TAV_MESSAGE_ActivateAgentWithName, p);
    }
    trigger("OnSoundEnd");
}

}  // namespace quorrel
