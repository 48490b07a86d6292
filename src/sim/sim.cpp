#include "sim/sim.h"

#include <algorithm>
#include <cmath>

#include "assets/level_map.h"
#include "core/messages.h"
#include "entities/player.h"
#include "save/progress.h"
#include "util/paths.h"
#include "world/level.h"

namespace quorrel {

namespace {

// Whole multiples of 10 ms stay whole: summing 0.01 drifts otherwise.
double round6(double t) { return std::round(t * 1e6) / 1e6; }

}  // namespace

Sim::Sim(std::string level_name, std::uint64_t seed, std::optional<std::string> data_root,
         GameProgress* progress)
    : bundle_(data_root ? *data_root : game_bundle().string()),
      seed_(seed),
      rng_(seed),
      interpreter_(bus_),  // before the level, so its handlers run first, as in the game
      own_progress_(progress ? nullptr : std::make_unique<InMemoryProgress>()),
      progress_(progress ? progress : own_progress_.get()),
      bank_(clock_, bundle_, level_name, &rng_) {
    level_ = std::make_unique<Level>(bus_, bank_, progress_, &rng_);
    bus_.subscribe(std::nullopt, this, [this](std::string_view name, const Params& params) {
        if (messages_.size() < MAX_RECORDED)
            messages_.push_back(TraceRecord{clock_.now, std::string(name), params});
        else
            ++dropped_;
    });
    level_->load(level_path(bundle_, level_name), level_name);
    tick_accumulator_ = 0.0;
    bus_.update(0.0);
}

Sim::~Sim() {
    level_.reset();
    bus_.forget(this);
}

Player& Sim::player() { return *level_->player(); }

void Sim::one_step() {
    clock_.now = round6(clock_.now + STEP);
    bus_.set_now(clock_.now);
    level_->monitors().advance(STEP);
    tick_accumulator_ += STEP;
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

bool Sim::run_until(const std::function<bool()>& done, double limit, double dt) {
    const double start = clock_.now;
    while (true) {
        if (done()) return true;
        if (clock_.now - start >= limit - TICK_SLACK) return done();
        step(dt);
    }
}

bool Sim::foot(std::string_view foot) {
    bool posted = false;
    if (interpreter_.foot_pressed(foot)) posted = interpreter_.foot_released(foot, clock_.now);
    bus_.update(clock_.now);
    return posted;
}

bool Sim::turn(double radians) {
    const bool allowed = interpreter_.rotate_by(radians);
    bus_.update(clock_.now);
    return allowed;
}

void Sim::skip() {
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

std::vector<Params> Sim::sent(std::string_view name) const {
    std::vector<Params> out;
    for (const auto& m : messages_)
        if (m.name == name) out.push_back(m.params);
    return out;
}

}  // namespace quorrel
