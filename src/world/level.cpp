#include "world/level.h"

#include <iostream>
#include <limits>

#include "core/messages.h"
#include "entities/collectible.h"
#include "entities/game_agent.h"
#include "entities/player.h"
#include "entities/sound_agent.h"
#include "save/progress.h"
#include "sound/sound_bank.h"
#include "util/errors.h"
#include "util/prefetch_window.h"
#include "world/level_corrections.h"

namespace quorrel {

Level::Level(MessageBus& bus, SoundBank& bank, GameProgress* progress, Rng* rng)
    : Surface(bus, Rect{}, 0),
      bank_(&bank),
      progress_(progress),
      own_rng_(rng ? Rng() : Rng(std::random_device{}())),
      rng_(rng ? rng : &own_rng_) {
    trip_bpm = ROOM_TRIP_BPM;
    bus.subscribe(msg::TAV_INTERNAL_EnemyState, this, [this](const Params& p) {
        GameAgent* a = agent(p.text(param::name));
        if (a && a->is_monster()) a->change_state_to(p.whole(param::state).value_or(1));
    });
    bus.subscribe(msg::TAV_MESSAGE_PlaySpatialSound, this, [this](const Params& p) {
        SoundPtr s = exact(p.text(param::soundName));
        if (!s) return;
        s->set_spatialized(true);
        // From a trigger the position is the sender's own.
        if (auto at = p.point(param::position)) s->set_planar(at->x, at->y, 0.0);
        s->play();
    });
    bus.subscribe(msg::TAV_MESSAGE_ChangeInactivityTime, this, [this](const Params& p) {
        inactivity_time = p.number(param::value, 0.0);
        last_activity = this->bus().now();
    });
    bus.subscribe(msg::TAV_MESSAGE_ChangeInactivitySoundList, this, [this](const Params& p) {
        // Empty entries are kept: an empty slot is a silent turn.
        inactivity_sounds = p.has(param::soundList) ? split_sound_list(p.text(param::soundList), true)
                                                    : std::vector<std::string>{};
        current_inactivity_sound = 0;
    });
    bus.subscribe(msg::TAV_MESSAGE_LoadLevelWithName, this, [this](const Params& p) {
        next_level = p.text(param::name);
        finished = true;
    });
    bus.subscribe(msg::TAV_MESSAGE_ShutDownLevel, this, [this](const Params& p) { on_shut_down(p); });
    bus.subscribe(msg::TAV_MESSAGE_PresentAdiosVC, this, [this] {
        game_complete = true;
        finished = true;
        next_level.reset();
    });
    bus.subscribe(msg::TAV_MESSAGE_PlayerMovedToPosition, this,
                  [this](const Params& p) { on_player_moved(p); });
    bus.subscribe(msg::TAV_MESSAGE_PlayerDidCollideAWall, this, [this] {
        SoundPtr s = exact(hit_wall_sound.empty() ? std::string(DEFAULT_HIT_WALL_SOUND) : hit_wall_sound);
        if (!s) return;
        // Positioned or flat as the playlist declares it.
        s->set_send_to_reverb(true);
        s->set_wet_gain(HIT_WALL_WET_GAIN);
        s->play();
    });
    bus.on_overload = [this](std::string_view message) {
        trigger_loop = name() + ": the level's triggers set each other off without end (" +
                       std::string(message) + " among them); the game cuts the chain short every step";
        std::cerr << "quorrel: " << *trigger_loop << '\n';
    };
    bus.subscribe(msg::TAV_MESSAGE_PortStopSound, this, [this](const Params& p) {
        SoundPtr s = exact(p.text(param::soundName));
        if (s && s->playing()) s->stop();
    });
}

// The player goes before the agents (declared after them), and each ends
// its own subscriptions as it goes. The bus outlives the level, so it must
// not call back into it.
Level::~Level() {
    bus().on_overload = nullptr;
    bus().set_limits(BusLimits{});
    freeing_.emplace();
    // In the order the members would go: the level's own handlers, the
    // player, then the agents and floors; the name index holds only
    // pointers to agents about to go.
    subscriptions_.end();
    player_.reset();
    agent_by_name_ = {};
    collectibles_ = {};
    sound_agents_ = {};
    tear_down_in_memory_order();
}

// A level's agents and floors were built in turn, each with the blocks it
// owns just after it, so both lists are in address order (or nearly: a block
// may reuse a hole). Taken together in that order, with the memory ahead asked
// for, the teardown walks the heap forward once. Every object goes whatever
// the order; only the speed depends on it.
void Level::tear_down_in_memory_order() {
    PrefetchWindow window(TEARDOWN_PREFETCH_BYTES);
    std::size_t a = 0, f = 0;
    while (a < agents_.size() || f < floors_.size()) {
        const bool agent_next =
            f == floors_.size() ||
            (a < agents_.size() && std::less<const void*>{}(agents_[a].get(), floors_[f].get()));
        if (agent_next) {
            window.at(agents_[a].get());
            agents_[a++].reset();
        } else {
            window.at(floors_[f].get());
            floors_[f++].reset();
        }
    }
}

SoundPtr Level::exact(const std::string& name) const { return bank_->sound(name); }

Level& Level::load(const std::string& path, const std::string& name) { return load(load_level(path, name)); }

Level& Level::load(LevelData data) {
    // Everything that plays a level (the autopilot, the renderer, the
    // controls) stands on the player; a map without one cannot be played.
    if (!data.player) throw DataError(data.name + ": no Player object; the level has nowhere to start");
    corrections::apply(data, *bank_);
    return build(std::move(data));
}

// The level keeps nothing of the map it is built from. Its floors and agents
// copy what they take of it (triggers, paths) while the map is still whole,
// so that they and everything they own lie in one run on the heap, in the
// order they were made, which the teardown then walks forward; the map goes
// whole when the build ends. Releasing each object of the map as it was used
// instead left its freed blocks as holes between the level's own, and every
// block the teardown freed beside one was merged with it at some unrelated
// place in the allocator's lists: a trip to memory per block on a level of
// thousands.
std::size_t bus_parts(const LevelData& data) {
    std::size_t parts = 0;
    auto count = [&](const LevelObject& o) { parts += 1 + o.triggers.size(); };
    if (data.room) count(*data.room);
    if (data.player) count(*data.player);
    for (const LevelObject& o : data.objects) count(o);
    return parts;
}

Level& Level::build(LevelData data) {
    set_name(data.name);
    rect = data.rect;
    bus().set_limits(BusLimits::for_level(bus_parts(data)));

    if (data.room) {
        const LevelObject& room = *data.room;
        apply_properties(room.properties);
        auto prop = [&](const char* key) -> const std::string* {
            auto it = room.properties.find(key);
            return it == room.properties.end() ? nullptr : &it->second;
        };
        hit_wall_sound = prop("hitWallSound") ? *prop("hitWallSound") : std::string();
        if (auto t = prop("inactivityTime")) inactivity_time = decimal_or(*t, 0.0);
        if (auto list = prop("inactivitySounds")) {
            Params p;
            p.emplace(param::soundList, *list);
            bus().post(msg::TAV_MESSAGE_ChangeInactivitySoundList, p);
        }
        add_triggers(room.triggers);
    }

    for (const LevelObject& obj : data.objects) {
        if (obj.type == "Surface" || obj.type == "ActionSurface") {
            auto floor = std::make_unique<Surface>(bus(), obj.rect.value_or(Rect{}),
                                                   static_cast<int>(floors_.size()) + 1, obj.name);
            floor->apply_properties(obj.properties);
            for (const Trigger& t : obj.triggers) floor->add_trigger(t);
            floors_.push_back(std::move(floor));
        } else if (auto cls = agent_classes.find(obj.type); cls != agent_classes.end()) {
            std::unique_ptr<GameAgent> made = cls->second(bus(), obj.name, obj.position(), bank_, this);
            GameAgent& a = *made;
            agents_.push_back(std::move(made));
            if (auto* c = dynamic_cast<Collectible*>(&a))
                collectibles_.push_back(c);
            else if (const auto* sound = dynamic_cast<const SoundAgent*>(&a))
                sound_agents_.push_back(sound);
            agent_by_name_.insert(a.name(), &a);  // the first of a name keeps it
            for (const Trigger& t : obj.triggers) a.add_trigger(t);
            std::optional<std::string> active;
            for (const auto& [key, value] : obj.properties) {
                if (key == "active") {
                    active = value;
                } else {
                    a.apply_property(key, value);
                }
            }
            // Through set_active, so an agent that starts active runs its
            // activation now, before the player exists.
            if (active) a.set_active(parse_flag(*active));
        } else if (obj.type == "Path") {
            paths_[obj.name] = obj.polyline;
        }
    }

    if (data.player) build_player(*data.player);
    last_activity = bus().now();
    Params inited;
    inited.emplace(param::name, name());
    bus().post(msg::TAV_MESSAGE_LevelInited, inited);
    return *this;
}

void Level::build_player(const LevelObject& start) {
    player_ = std::make_unique<Player>(bus(), bank_, this, rng_);
    Player& p = *player_;
    p.set_position(start.position());
    auto prop = [&](const char* key, double fallback) {
        auto it = start.properties.find(key);
        return it == start.properties.end() ? fallback : decimal_or(it->second, fallback);
    };
    p.pixels_per_step = prop("pixelsPerStep", 5.0);
    p.footsteps_prefix = footsteps_prefix;
    if (auto g = corrections::footstep_gain(name())) p.footstep_gain = *g;
    p.footstep_gains = corrections::footstep_gain_by_prefix();
    p.add_triggers(start.triggers);
    // Announces the turn with the start position, so agents know where the
    // player stands before the first move.
    p.set_start_angle(prop("startAngle", 0.0));
    bus().post(msg::TAV_MESSAGE_SetControlSettingsToDefault);
    Params place;
    place.emplace(param::position, start.position());
    bus().post(msg::TAV_MESSAGE_MovePlayerToPosition, place);
}

void Level::on_player_moved(const Params& params) {
    std::optional<Point> at = params.point(param::position);
    if (!at) return;
    last_activity = bus().now();
    if (!player_) return;
    Player& p = *player_;

    // The level is the floor unless a surface with a strictly higher z
    // contains the point; among equals the earlier one in the map wins.
    Surface* floor = this;
    for (const auto& s : floors_) {
        if (s->contains(at->x, at->y) && s->z > floor->z) floor = s.get();
    }
    const std::string& prefix = floor->footsteps_prefix.empty() ? footsteps_prefix : floor->footsteps_prefix;

    if (p.current_surface_id != floor->surface_id) {
        for (const auto& s : floors_) {
            if (s.get() == floor || !s->player_is_on_surface) continue;
            s->player_is_on_surface = false;
            s->trigger_on_exit();
            if (p.state == PLAYER_JUMPING) {
                s->trigger_on_exit_jumping();
            } else {
                s->trigger_on_exit_not_jumping();
            }
        }
        floor->player_is_on_surface = true;
        p.current_surface_id = floor->surface_id;
        floor->trigger_on_enter();
    } else {
        floor->trigger_on_step();
    }

    if (floor->trip_bpm > 0.0) p.set_trip_bpm(floor->trip_bpm);
    if (floor->run_bpm > 0.0) p.run_bpm = floor->run_bpm;
    p.trip_sound = floor->trip_sound;
    p.shuffle_sound = floor->shuffle_sound;
    p.footsteps_prefix = prefix;
}

void Level::on_shut_down(const Params& params) {
    // The sender is spared, so the thing the player just reached can finish speaking.
    const std::string sender = params.text(param::senderName);
    for (std::size_t i = 0, n = agents_.size(); i < n; ++i) {
        if (agents_[i]->name() != sender) agents_[i]->deactivate();
    }
    if (current_prompt_ && current_prompt_->playing()) current_prompt_->stop();
    inactivity_sounds.clear();
    inactivity_time = 0.0;
    bus().post(msg::TAV_MESSAGE_DisableHands);
    bus().post(msg::TAV_MESSAGE_DisableWalk);
    bus().post(msg::TAV_MESSAGE_DisableRotation);
}

void Level::tick() {
    if (paused) return;
    double now = bus().now();
    update_inactivity(now);
    for (std::size_t i = 0, n = agents_.size(); i < n; ++i) agents_[i]->update(now, TICK);
    update_mix();
}

void Level::update_mix() {
    bool beacon_wanted = false;
    for (const Collectible* c : collectibles_)
        beacon_wanted = beacon_wanted || (c->active && !c->collected && !c->loop_sound.empty());
    mix_loops_.clear();
    for (const SoundAgent* s : sound_agents_)
        if (s->looping && s->sound && s->sound->looping()) mix_loops_.push_back({s->sound, s->gain});
    mix_.tick(beacon_wanted, mix_loops_);
    mix_loops_.clear();  // the sounds are not the mix's to keep alive
}

void Level::update_inactivity(double now) {
    // With no prompts, or one still speaking, the clock keeps restarting.
    if (inactivity_sounds.empty() || (current_prompt_ && current_prompt_->playing())) last_activity = now;
    if (inactivity_time < now - last_activity) play_inactivity_sound(now);
}

void Level::play_inactivity_sound(double now) {
    if (inactivity_sounds.empty()) return;
    if (current_prompt_ && current_prompt_->playing()) current_prompt_->stop();
    const std::string name = current_inactivity_sound < inactivity_sounds.size()
                                 ? inactivity_sounds[current_inactivity_sound]
                                 : std::string();
    SoundPtr s = exact(name);
    double duration = 0.0;
    if (s) {
        s->set_spatialized(false);
        s->set_looping(false);
        s->play();
        mix_.add_line(s);
        current_prompt_ = s;
        duration = s->duration();
        if (on_line_ended) {
            // A prompt that is stopped instead reports nothing.
            monitors_.add(
                s,
                [this, name](double pos, double dur) {
                    if (pos < dur) return false;
                    if (on_line_ended) on_line_ended(name);
                    return true;
                },
                this);
        }
    }
    // A name that did not resolve leaves a silent turn: the next prompt
    // comes one inactivity_time later.
    last_activity = now + duration;
    current_inactivity_sound = (current_inactivity_sound + 1) % inactivity_sounds.size();
}

void Level::pause() {
    if (paused) return;
    paused = true;
    if (player_) player_->pause();
    for (const auto& a : agents_) a->pause();
}

void Level::resume(double now) {
    if (!paused) return;
    paused = false;
    if (player_) player_->resume();
    for (const auto& a : agents_) a->resume();
    // The paused time does not count towards a prompt.
    last_activity = now;
}

void Level::shutdown() {
    for (const auto& a : agents_) a->deactivate_no_callback();
    monitors_.clear();
    bank_->stop_all();
    bus().clear();
}

GameAgent* Level::agent(std::string_view name) const {
    GameAgent* const* found = agent_by_name_.find(name);
    return found ? *found : nullptr;
}

const std::vector<Point>* Level::path_with_name(const std::string& name) const {
    auto it = paths_.find(name);
    return it == paths_.end() ? nullptr : &it->second;
}

long Level::rand() { return static_cast<long>(std::uniform_int_distribution<long>(0, 2147483646L)(*rng_)); }

bool Level::can_skip_sound(const std::string& key) const {
    return progress_ && progress_->can_skip_sound(key);
}

void Level::save_skippable_sound(const std::string& key) {
    if (progress_) progress_->save_skippable_sound(key);
}

}  // namespace quorrel
