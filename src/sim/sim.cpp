#include "sim/sim.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "assets/data_layer.h"
#include "assets/level_map.h"
#include "assets/pack.h"
#include "core/messages.h"
#include "entities/player.h"
#include "save/progress.h"
#include "sim/shared_game_data.h"
#include "util/paths.h"
#include "world/level.h"

namespace quorrel {

namespace {

// Whole multiples of 10 ms stay whole: summing 0.01 drifts otherwise.
double round6(double t) { return std::round(t * 1e6) / 1e6; }

std::string in_quotes(std::string_view s) { return "'" + std::string(s) + "'"; }

// Asked of every message delivered, so a hashed table: the names share long
// beginnings, which a sorted table compares again at every halving.
bool known_message(std::string_view name) {
    static const std::unordered_set<std::string_view> names(msg::ALL.begin(), msg::ALL.end());
    return names.contains(name);
}

}  // namespace

Sim::Sim(std::string level_name, std::uint64_t seed, std::optional<std::string> data_root,
         GameProgress* progress, MessageLog log, SharedGameData* shared)
    : bundle_(data_root ? *data_root : mount_game_bundle().string()),
      seed_(seed),
      rng_(seed),
      interpreter_(bus_),  // before the level, so its handlers run first, as in the game
      own_progress_(progress ? nullptr : std::make_unique<InMemoryProgress>()),
      progress_(progress ? progress : own_progress_.get()),
      bank_(clock_, bundle_, level_name, &rng_, shared ? shared->playlists() : nullptr),
      log_(log) {
    level_ = std::make_unique<Level>(bus_, bank_, progress_, &rng_);
    bus_.subscribe(std::nullopt, this, [this](std::string_view name, const Params& params) {
        // The first load ends the level; a shutdown alone only silences it.
        if (!ending_ &&
            (name == msg::TAV_MESSAGE_LoadLevelWithName || name == msg::TAV_MESSAGE_PresentAdiosVC))
            ending_ = Ending{std::string(name), params.text(param::senderName)};
        if (!ending_ && name == msg::TAV_MESSAGE_ShutDownLevel)
            shut_down_by_ = Ending{std::string(name), params.text(param::senderName)};
        if (log_ == MessageLog::kept) {
            if (messages_.size() < MAX_RECORDED)
                messages_.push_back(TraceRecord{clock_.now, std::string(name), params});
            else
                ++dropped_;
        }
        if (!known_message(name)) {
            std::string heard =
                std::string(name) + " (sent by " + in_quotes(params.text(param::senderName)) + ")";
            if (std::find(unanswered_.begin(), unanswered_.end(), heard) == unanswered_.end())
                unanswered_.push_back(std::move(heard));
        }
    });
    const std::string map = level_path(bundle_, level_name);
    if (shared)
        level_->load(shared->level(map, level_name));
    else
        level_->load(map, level_name);
    // The game decodes every sound the level declared before it starts it.
    bank_.check_declared(level_name);
    tick_accumulator_ = 0.0;
    bus_.update(0.0);
}

Sim::~Sim() = default;

Player& Sim::player() { return *level_->player(); }

void Sim::one_step() {
    clock_.now = round6(clock_.now + STEP);
    bus_.set_now(clock_.now);
    level_->monitors().advance(STEP);
    tick_accumulator_ += STEP;
    // Ten additions of 0.01 can come out a hair below 0.1; without the slack the tick would slip
    // to the eleventh step. Subtracting TICK instead of clearing the sum carries the remainder
    // over.
    while (tick_accumulator_ >= TICK - TICK_SLACK) {
        tick_accumulator_ -= TICK;
        ++ticks_;
        level_->tick();
    }
    bus_.update(clock_.now);
}

void Sim::step(double dt) {
    const long n = std::max(1L, std::lround(dt / STEP));
    for (long k = 0; k < n; ++k) one_step();
}

// The limit counts from the call, not from time 0, and is looked at only between steps of dt: with
// limit 0.25 and dt 0.1 the run ends after 0.3 s. A limit of 0 tests the predicate without
// stepping.
bool Sim::run_until(const std::function<bool()>& done, double limit, double dt) {
    const double start = clock_.now;
    while (true) {
        if (done()) return true;
        if (clock_.now - start >= limit - TICK_SLACK) return done();
        step(dt);
    }
}

// Inputs are written down only for a trace, after the game took them (as
// they were when given: the time, the messages delivered before).
bool Sim::foot(std::string_view foot) {
    const double time = clock_.now;
    const std::size_t before = messages_.size();
    bool posted = false;
    if (interpreter_.foot_pressed(foot)) posted = interpreter_.foot_released(foot, clock_.now);
    if (log_ == MessageLog::kept) inputs_.push_back({time, "foot", std::string(foot), posted, before});
    bus_.update(clock_.now);
    return posted;
}

bool Sim::turn(double radians) {
    const double time = clock_.now;
    const std::size_t before = messages_.size();
    const bool allowed = interpreter_.rotate_by(radians);
    if (log_ == MessageLog::kept) inputs_.push_back({time, "turn", number_text(radians), allowed, before});
    bus_.update(clock_.now);
    return allowed;
}

void Sim::skip() {
    if (log_ == MessageLog::kept) inputs_.push_back({clock_.now, "skip", "", true, messages_.size()});
    bus_.post(msg::TAV_INPUT_DoubleTap);
    bus_.update(clock_.now);
}

std::vector<std::string> Sim::playing() const {
    std::vector<std::string> out;
    for (const auto& s : bank_.live_sounds())
        if (s->playing()) out.push_back(s->name());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> Sim::played() const {
    std::vector<std::string> out;
    for (const auto& e : clock_.log)
        if (e.kind == "play") out.push_back(e.name);
    return out;
}

// A level that names itself as the next one is not looked up, as its map was loaded already.
bool Sim::next_level_missing() const {
    const Level& l = *level_;
    return l.finished && l.next_level && *l.next_level != l.name() &&
           !isfile(level_path(bundle_, *l.next_level));
}

std::vector<std::string> Sim::warnings() const {
    std::vector<std::string> out;
    const std::string level = level_->name();
    // Some lookups have a second try, which the bank cannot see: a sound
    // list entry is also tried as a prefix, and a footstep of one speed and
    // foot falls back to any of the floor's steps. A miss whose second try
    // would find something is no silence.
    auto found_with = [this](std::string_view prefix) { return !bank_.names_with_prefix(prefix).empty(); };
    for (const std::string& m : bank_.missing()) {
        if (m.ends_with("*")) {
            const std::string prefix = m.substr(0, m.size() - 1);
            const auto speed = prefix.rfind("_s");
            if (speed != std::string::npos) {
                const std::string fallback = prefix.substr(0, speed + 2);
                const bool fallback_missed =
                    fallback != prefix && std::find(bank_.missing().begin(), bank_.missing().end(),
                                                    fallback + "*") != bank_.missing().end();
                if (found_with(fallback) || fallback_missed) continue;  // heard, or warned of once below
            }
            out.push_back("no sound of the playlists of " + level + " begins with " + in_quotes(prefix) +
                          ", so nothing was heard");
        } else if (!found_with(m)) {
            out.push_back("sound " + in_quotes(m) + " is not declared by the playlists of " + level +
                          ", so it was never heard");
        } else if (!bank_.asked_as_prefix(m)) {
            // Only a sound list takes a name by its start; everywhere else
            // a name cut short plays nothing.
            out.push_back("sound " + in_quotes(m) + " is not declared by the playlists of " + level +
                          ", only names that begin with it such as " +
                          in_quotes(bank_.names_with_prefix(m)[0]) +
                          ", and nothing takes a sound here by the start of its name, so it was never heard");
        }
    }
    for (const std::string& s : bank_.silent())
        out.push_back("the sound " + s + " holds no sound at all, so it ends as soon as it starts");
    for (const std::string& m : unanswered_) out.push_back("no part of the game answers " + m);
    if (level_->trigger_loop) {
        // Said once however long the loop runs; the level's name leads every warning already.
        std::string_view loop = *level_->trigger_loop;
        if (loop.starts_with(level + ": ")) loop.remove_prefix(level.size() + 2);
        out.emplace_back(loop);
    }
    if (next_level_missing())
        out.push_back("the level loads " + in_quotes(*level_->next_level) + ", which does not exist");
    return out;
}

// Searches the recorded messages, so deliveries past MAX_RECORDED are not among the results.
std::vector<Params> Sim::sent(std::string_view name) const {
    std::vector<Params> out;
    for (const auto& m : messages_)
        if (m.name == name) out.push_back(m.params);
    return out;
}

}  // namespace quorrel
