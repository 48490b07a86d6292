/*
 * Plays one level by sound alone, measures the result against the autopilot's and prints a report.
 * run_by_ear turns the tool's options into a RenderRequest, and play_by_ear first gets the
 * autopilot's reference time, then builds one renderer that everything else shares. The by-ear
 * player drives that renderer through RendererEars, which hands back the sound of each slice.
 * After each slice StrayWatch looks at the real map and notes stretches without progress, which
 * the player is not told. The figures come back in a ByEarResult and leave as text lines and one
 * JSON line.
 */
#include "sim/by_ear_run.h"

#include <cmath>
#include <iomanip>
#include <ostream>
#include <utility>

#include <nlohmann/json.hpp>

#include "autopilot/autopilot.h"
#include "byear/by_ear_player.h"
#include "entities/game_agent.h"
#include "entities/player.h"
#include "sim/play_level.h"
#include "sim/sim.h"
#include "util/temp_folder.h"
#include "world/level.h"

namespace quorrel {

namespace {

namespace fs = std::filesystem;

constexpr double DEFAULT_BY_EAR_LIMIT = 900.0;
// Getting no nearer for this long is losing one's way, not a detour.
constexpr double STRAY_SECONDS = 10.0;
constexpr double NEARER = 2.0;  // level units that count as getting nearer

// The renderer as a person hears and plays it: its sound, its keys.
class RendererEars : public Ears {
public:
    // The callback keeps `this`, so the object must stay where it was made: hence no copying, and
    // the destructor takes the callback off again, since the renderer outlives the ears.
    explicit RendererEars(PlaythroughRenderer& r) : r_(r) {
        r_.on_audio = [this](const std::vector<float>& s) {
            heard_.insert(heard_.end(), s.begin(), s.end());
        };
    }
    ~RendererEars() override { r_.on_audio = nullptr; }
    RendererEars(const RendererEars&) = delete;
    RendererEars& operator=(const RendererEars&) = delete;

    double now() const override { return r_.now(); }
    bool foot(std::string_view f) override { return r_.foot(f); }
    void turn(double radians) override { r_.turn(radians); }
    // Empties the buffer, lets step() fill it through on_audio, then runs after_listening while
    // the game stands at its new time. The exchange hands the samples over and leaves an empty
    // buffer behind.
    std::vector<float> listen(double dt) override {
        heard_.clear();
        r_.step(dt);
        if (after_listening) after_listening();
        return std::exchange(heard_, {});
    }
    bool over() const override { return r_.finished() || r_.out_of_time(); }

    std::function<void()> after_listening;

private:
    PlaythroughRenderer& r_;
    std::vector<float> heard_;
};

// Watches, with the map the player never sees, whether each step of the way
// brings it nearer to what it is to reach.
class StrayWatch {
public:
    explicit StrayWatch(PlaythroughRenderer& r) : r_(r), map_(r) {}

    // Measures against the nearest point so far, not the last position, so slow progress adds up.
    // With nearest_ at 50, a distance of 48.5 changes nothing, while 47.9 is under 50 - NEARER,
    // ends the stretch and becomes the new nearest.
    void look() {
        const GameAgent* target = map_.target();
        const Point at = r_.player().position();
        const double now = r_.now();
        const std::string name = target ? target->name() : std::string();
        if (name != target_) {
            close(now);
            target_ = name;
            // Larger than a real distance, so the measurement below counts as nearer at once and
            // sets the true starting distance.
            nearest_ = 1e300;
        }
        if (!target) return;
        const double d = (target->position() - at).length();
        if (d < nearest_ - NEARER) {
            close(now);
            nearest_ = d;
            since_ = now;
            from_ = at;
        }
    }
    // Ends the running stretch and begins a new one here and now. A stretch from 12.0 to 21.9 is
    // dropped, one to 22.0 is kept. look() calls it before it changes target_ or nearest_, so a
    // stray carries the values that held during the stretch.
    void close(double now) {
        if (!target_.empty() && now - since_ >= STRAY_SECONDS)
            strays.push_back({target_, since_, now, from_.x, from_.y, nearest_});
        since_ = now;
        from_ = r_.player().position();
    }

    std::vector<ByEarResult::Stray> strays;

private:
    PlaythroughRenderer& r_;
    Autopilot map_;  // only its choice of target: the collectible sounding
    std::string target_;
    double nearest_ = 1e300;
    double since_ = 0.0;
    Point from_;
};

}  // namespace

ByEarResult play_by_ear(const RenderRequest& request) {
    ByEarResult result;
    const LevelPlay reference =
        play_level(request.level, request.seed, request.limit, std::nullopt, request.data_root);
    result.autopilot_won = reference.won;
    result.autopilot_time = reference.sim->now();

    // The mix, ears and watch below hold references to this renderer, so it is declared before
    // them and destroyed after them.
    PlaythroughRenderer renderer(request);
    BeaconMix mix(renderer, request);  // the tool's: the player hears only the renderer
    RendererEars ears(renderer);
    StrayWatch watch(renderer);
    ears.after_listening = [&] { watch.look(); };
    // The tempo a person learns the level's floors allow, not where anything is.
    const Autopilot rules(renderer);
    ByEarPlayer player(ears, request.seed, rules.fast_gap());
    player.run(request.limit);
    // The last stretch has no later look() to end it, so one still running when play stops would
    // be lost without this.
    watch.close(renderer.now());
    result.won = level_was_won(renderer.level());
    result.time = renderer.now();
    result.steps = player.steps();
    result.strays = std::move(watch.strays);
    result.beacons = mix.finish();
    const RenderResult heard = renderer.finish();
    if (heard.outcome) result.ending = heard.outcome->kind;
    return result;
}

int run_by_ear(const SimToolOptions& o, const std::string& data_root, std::ostream& out, std::ostream&,
               const RenderAudio& audio) {
    RenderRequest request;
    request.level = o.level.value_or("");
    request.data_root = data_root;
    request.seed = o.seed;
    request.audio = audio;
    request.limit = o.limit.value_or(DEFAULT_BY_EAR_LIMIT);
    // A run without --render still writes a sound file, so it gets a temporary folder. That is
    // removed on success and on an exception alike, with the error_code form, so a failed removal
    // cannot replace the error being passed on.
    std::optional<fs::path> scratch;
    if (o.render) {
        request.out = *o.render;
    } else {
        scratch = make_temp_folder("quorrel_by_ear_");
        request.out = *scratch / "heard.wav";
    }
    ByEarResult r;
    try {
        r = play_by_ear(request);
    } catch (...) {
        std::error_code ec;
        if (scratch) fs::remove_all(*scratch, ec);
        throw;
    }
    std::error_code ec;
    if (scratch) fs::remove_all(*scratch, ec);

    // 180 s by ear against 120 s gives 1.5. A reference time of 0 gives 0 instead of a division by
    // zero.
    const double factor = r.autopilot_time > 0 ? r.time / r.autopilot_time : 0.0;
    // The precision stays set on the stream, so it goes to 2 for the factor and back to 1 for the
    // lines that follow.
    out << std::fixed << std::setprecision(1) << request.level << " by ear: " << (r.won ? "won" : "lost")
        << (r.won || r.ending.empty() ? std::string() : " (the level ended: " + r.ending + ")") << " in "
        << r.time << " s of game time, " << r.steps << " steps; the autopilot "
        << (r.autopilot_won ? "won" : "lost") << " in " << r.autopilot_time << " s (" << std::setprecision(2)
        << factor << " times as long by ear)\n"
        << std::setprecision(1);
    for (const auto& s : r.strays)
        out << "  lost its way from " << s.from << " to " << s.to << " s: no nearer to " << s.target
            << " than " << s.nearest << " units, from (" << s.x << ", " << s.y << ")\n";
    print_beacon_margins(out, r.beacons);
    // Times here are rounded to hundredths and positions to tenths: 12.3456 becomes 1234.56, then
    // 1235, then 12.35.
    nlohmann::json strays = nlohmann::json::array();
    for (const auto& s : r.strays)
        strays.push_back({{"target", s.target},
                          {"from", std::round(s.from * 100) / 100},
                          {"to", std::round(s.to * 100) / 100},
                          {"x", std::round(s.x * 10) / 10},
                          {"y", std::round(s.y * 10) / 10},
                          {"nearest", std::round(s.nearest * 10) / 10}});
    nlohmann::json summary = {
        {"level", request.level},
        {"seed", request.seed},
        {"by_ear", true},
        {"won", r.won},
        {"ending", r.ending.empty() ? nlohmann::json(nullptr) : nlohmann::json(r.ending)},
        {"game_time", std::round(r.time * 1000) / 1000},
        {"steps", r.steps},
        {"autopilot_won", r.autopilot_won},
        {"autopilot_time", std::round(r.autopilot_time * 1000) / 1000},
        {"factor", std::round(factor * 100) / 100},
        {"lost_its_way", std::move(strays)},
        {"beacons", beacon_margins_json(r.beacons, false)},
    };
    if (o.render) summary["render"] = *o.render;
    out << summary.dump() << '\n';
    return r.won ? SIM_OK : SIM_LOST;
}

}  // namespace quorrel
