/*
 * Advances a level in fixed steps and turns each step into sound for a WAV file or a callback.
 * run_render checks the script and the HRTF set, then calls render_playthrough, which builds a
 * PlaythroughRenderer, lets the autopilot or play_script drive it, runs on to the limit and
 * finishes with the tail. Time passes only in one_step; feet, turns and skips act between steps at
 * the current game time. These entry points make the engine's context current first, as another
 * renderer's may have been current before.
 */
#include "sim/render_playthrough.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <ostream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "audio/al_sound_bank.h"
#include "audio/audio_engine.h"
#include "audio/playlist_loader.h"
#include "autopilot/autopilot.h"
#include "core/messages.h"
#include "entities/collectible.h"
#include "entities/game_agent.h"
#include "entities/player.h"
#include "input/move_interpreter.h"
#include "sim/beacon_mix.h"
#include "util/errors.h"
#include "util/paths.h"
#include "util/temp_folder.h"
#include "world/level.h"

namespace quorrel {

namespace fs = std::filesystem;

PlaythroughRenderer::WorkDir::WorkDir() : path(make_temp_folder("quorrel_render_")) {}

// The error code keeps a file that cannot be deleted from throwing out of a destructor, which
// would end the program.
PlaythroughRenderer::WorkDir::~WorkDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// The order matters: the engine is opened before the banks that use it, and the level is loaded
// before the WAV file is created, so a failure up to there comes before the output is touched.
PlaythroughRenderer::PlaythroughRenderer(const RenderRequest& request)
    : request_(request), rng_(request.seed) {
    AudioEngineOptions o;
    o.hrtf_dir = request.audio.hrtf_dir.empty() ? hrtf_dir().string() : request.audio.hrtf_dir;
    if (!request.audio.hrtf_name.empty()) o.hrtf_name = request.audio.hrtf_name;
    o.library_path = request.audio.library_path;
    // The engine's configuration and volume file live in a folder of the
    // render's own: a render sounds the same whatever volume the player
    // last chose, and leaves the player's files alone.
    o.alsoft_config_path = (work_dir_.path / "alsoft.ini").string();
    o.volume_file = (work_dir_.path / "audio.json").string();
    o.sample_rate = SAMPLE_RATE;
    engine_ = std::make_unique<AudioEngine>(std::move(o));
    engine_->open(request.audio.require_hrtf, /*loopback=*/true);

    // The skip control's click, as the game's menu bank declares it.
    menu_bank_ = std::make_unique<AlSoundBank>(*engine_, request.data_root, "", &rng_);
    menu_bank_->add_file(Game::SKIP_CLICK, data_path(request.data_root, "click_button.wav"), false, true,
                         SoundKind::interface);

    GameSetup setup;
    setup.bundle = request.data_root;
    setup.menu_bank = menu_bank_.get();
    setup.progress = &progress_;
    // The factory keeps `this`, which stays valid because the renderer cannot be copied or moved
    // and owns the game that holds the factory.
    setup.bank_factory = [this](const std::string& level) -> std::unique_ptr<SoundBank> {
        auto bank = std::make_unique<AlSoundBank>(*engine_, request_.data_root, "", &rng_);
        bank->load_playlist(level);
        return bank;
    };
    setup.place_listener = [engine = engine_.get()](double x, double y, double bearing,
                                                    const std::vector<SoundPtr>& live) {
        engine->place_listener(x, y, bearing, live);
    };
    // The banks and the game are handed the same generator, so an extra random draw in one shifts
    // what the others get and changes the run for a given seed.
    setup.rng = &rng_;
    game_ = std::make_unique<Game>(std::move(setup));
    game_->load(request.level);
    if (!request.out.empty()) wav_ = std::make_unique<WavWriter>(request.out, 2, SAMPLE_RATE);
}

// The body runs before the members are destroyed, so the context is already current when the game
// and the banks go.
PlaythroughRenderer::~PlaythroughRenderer() {
    // The game's sounds give their voices back to this engine's context.
    engine_->make_current();
}

// level() and player() dereference without a check, so they need a loaded level with a player in
// it.
Level& PlaythroughRenderer::level() { return *game_->level(); }
Player& PlaythroughRenderer::player() { return *game_->level()->player(); }
MoveInterpretor& PlaythroughRenderer::interpreter() { return game_->interpreter(); }
double PlaythroughRenderer::now() const { return game_->now(); }

ScriptCommand PlaythroughRenderer::key(ScriptCommand::Kind kind, std::string foot, double radians) const {
    ScriptCommand c;
    c.time = now();
    c.kind = kind;
    c.foot = std::move(foot);
    c.radians = radians;
    return c;
}

// The release follows only a press that the interpreter took, and its answer tells whether a step
// was made. on_input hears of the key even when it was refused, so a replay gives the same keys.
// No game time passes here.
bool PlaythroughRenderer::foot(std::string_view which) {
    engine_->make_current();
    MessageBus& bus = game_->bus();
    bus.set_now(now());
    bool stepped = false;
    if (interpreter().foot_pressed(which)) stepped = interpreter().foot_released(which, now());
    bus.update(now());
    if (on_input) on_input(key(ScriptCommand::Kind::foot, std::string(which), 0.0));
    return stepped;
}

bool PlaythroughRenderer::turn(double radians) {
    engine_->make_current();
    const bool allowed = interpreter().rotate_by(radians);
    game_->bus().update(now());
    if (on_input) on_input(key(ScriptCommand::Kind::turn, {}, radians));
    return allowed;
}

void PlaythroughRenderer::skip() {
    if (on_input) on_input(key(ScriptCommand::Kind::skip, {}, 0.0));
    engine_->make_current();
    // A scripted skip reaches the level whether or not the game offers the
    // control, as in the simulator, so one script plays the same in both.
    if (game_->skip()) return;
    // The game declined the skip, so the double tap is posted directly, and the bus is updated at
    // once instead of at the next step.
    game_->bus().post(msg::TAV_INPUT_DoubleTap);
    game_->bus().update(now());
}

// Gives nothing without a level or a player, once the level has finished, or when no agent is a
// monster; a missing value therefore never means a distance of zero.
std::optional<double> PlaythroughRenderer::nearest_monster() const {
    const Level* level = game_->level();
    if (!level || !level->player() || level->finished) return std::nullopt;
    std::optional<double> nearest;
    for (const auto& a : level->agents())
        if (a->is_monster()) {
            const double d = distance(a->position(), level->player()->position());
            if (!nearest || d < *nearest) nearest = d;
        }
    return nearest;
}

void PlaythroughRenderer::one_step() {
    engine_->make_current();
    // Sampled before the game moves on, at steps 0, 10, 20 and so on, so entry i belongs to the
    // moment i × 100 ms into the run. The tail is sampled too.
    if (steps_++ % MONSTER_SAMPLE_STEPS == 0) nearest_monster_.push_back(nearest_monster());
    game_->update(GameClock::STEP);
    if (before_render) before_render();
    // 441 frames at 44.1 kHz; other rates carry the part of a frame.
    frame_debt_ += SAMPLE_RATE * GameClock::STEP;
    // The small addition keeps a sum such as 440.9999999999 from being cut to 440. At a rate of
    // 22050 a step would owe 220.5 frames, so steps would give 220 and 221 in turn and the sound
    // would not drift from game time.
    const int frames = static_cast<int>(std::floor(frame_debt_ + 1e-9));
    frame_debt_ -= frames;
    if (frames > 0) {
        const std::vector<float> slice = engine_->render(frames);
        if (wav_) wav_->write(slice);
        // Counted whether or not a file is written, so the length is also right for a render that
        // only feeds on_audio.
        frames_ += frames;
        if (on_audio) on_audio(slice);
    }
    note_beacons();
}

// The sound playing now must be the loop sound itself, since a collectible's current sound can be
// another one. The pointers belong to the level and are good only while it keeps its agents.
std::vector<const Collectible*> looping_beacons(const Level* level) {
    std::vector<const Collectible*> out;
    if (!level) return out;
    for (const auto& a : level->agents()) {
        const auto* c = dynamic_cast<const Collectible*>(a.get());
        if (c && c->active && !c->collected && c->sound && c->sound->looping() && c->sound->playing() &&
            c->sound->name() == c->loop_sound)
            out.push_back(c);
    }
    return out;
}

// Matches the beacons looping now with the open spans. One that still loops has its end moved to
// now; one that has stopped keeps its last end and is closed. A beacon heard from 1.00 to 1.50 and
// again from 3.00 therefore gives two spans.
void PlaythroughRenderer::note_beacons() {
    const Level* level = game_->level();
    const double t = now();
    std::vector<std::size_t> still;
    std::vector<std::string> looping;
    for (const Collectible* c : looping_beacons(level)) looping.push_back(c->name());
    // Spans are held by index because beacons_ may reallocate as it grows.
    for (const std::size_t i : open_beacons_) {
        auto it = std::find(looping.begin(), looping.end(), beacons_[i].agent);
        if (it == looping.end()) continue;
        beacons_[i].end = t;
        still.push_back(i);
        // Taking the matched name out leaves only beacons without an open span, which start new
        // ones below.
        looping.erase(it);
    }
    // With no level the list of names is empty, so `level` is not dereferenced when null.
    for (const std::string& name : looping) {
        const auto* c = dynamic_cast<const Collectible*>(level->agent(name));
        still.push_back(beacons_.size());
        beacons_.push_back({name, c ? c->loop_sound : std::string(), t, t});
    }
    open_beacons_ = std::move(still);
}

// Rounds to the nearest step: 0.014 s gives one step and 0.016 s two, while zero or less still
// gives one, so a caller looping on step always moves on until the limit. Unlike run_to, this does
// not stop when the level ends.
void PlaythroughRenderer::step(double dt) {
    const long long n = std::max(1LL, std::llround(dt / GameClock::STEP));
    for (long long i = 0; i < n && !out_of_time(); ++i) one_step();
}

// The margin treats a clock that has added up to 0.9999999999 as having reached 1.0; without it
// one step too many would run. A time already past does nothing.
void PlaythroughRenderer::run_to(double t) {
    while (now() < t - 1e-9 && !finished() && !out_of_time()) one_step();
}

bool PlaythroughRenderer::finished() const { return game_->finished(); }

bool PlaythroughRenderer::out_of_time() const { return now() >= request_.limit - 1e-9; }

// The outcome and game time are taken before the tail, so the tail does not count in them, whereas
// the frames, monster distances and beacon spans include it.
RenderResult PlaythroughRenderer::finish() {
    RenderResult r;
    r.finished = finished();
    r.outcome = game_->outcome();
    r.game_time = now();
    // The ending goes on sounding (a door's line, a death) before the
    // shell would take the level away.
    const long long tail = std::llround(std::max(0.0, request_.tail) / GameClock::STEP);
    // one_step is called directly because step would refuse to go beyond the limit, and a level
    // that used all its time still gets its tail.
    for (long long i = 0; i < tail; ++i) one_step();
    if (wav_) wav_->close();
    r.frames = frames_;
    r.sample_rate = SAMPLE_RATE;
    r.nearest_monster = nearest_monster_;
    r.beacons = beacons_;
    return r;
}

RenderResult render_playthrough(const RenderRequest& request,
                                const std::function<void(PlaythroughRenderer&)>& play) {
    PlaythroughRenderer renderer(request);
    if (play) play(renderer);
    // Whoever played may stop early; the level still has until the limit.
    renderer.run_to(request.limit);
    return renderer.finish();
}

// Commands are expected in time order: run_to does not go back, so one with an earlier time is
// played late, at the current time. Only feet that made a step are counted.
int play_script(PlaythroughRenderer& renderer, const std::vector<ScriptCommand>& commands) {
    int steps = 0;
    for (const ScriptCommand& c : commands) {
        renderer.run_to(c.time);
        // Checked after the wait, as the level may have ended during it; the remaining commands
        // are then dropped.
        if (renderer.finished() || renderer.out_of_time()) break;
        switch (c.kind) {
            case ScriptCommand::Kind::foot:
                steps += renderer.foot(c.foot) ? 1 : 0;
                break;
            case ScriptCommand::Kind::turn:
                renderer.turn(c.radians);
                break;
            case ScriptCommand::Kind::skip:
                renderer.skip();
                break;
        }
    }
    return steps;
}

namespace {

// Used when the options set no limit: 10 minutes for a script, 15 for the autopilot.
constexpr double DEFAULT_RENDER_LIMIT = 600.0;
constexpr double DEFAULT_RENDER_AUTOPILOT_LIMIT = 900.0;

}  // namespace

// Bad input found here returns SIM_BAD_INPUT, but errors thrown by the engine, the game or the WAV
// file are not caught and reach the caller.
int run_render(const SimToolOptions& o, const std::string& data_root, std::ostream& out, std::ostream& err,
               const RenderAudio& audio) {
    std::vector<ScriptCommand> script;
    if (!read_input_script(o, script, err)) return SIM_BAD_INPUT;
    // Said here, in terms of this program, before the audio engine gives up
    // with advice meant for the game.
    const fs::path hrtf_folder = audio.hrtf_dir.empty() ? hrtf_dir() : fs::path(audio.hrtf_dir);
    const std::string hrtf_file =
        (audio.hrtf_name.empty() ? std::string(HRTF_SET) : audio.hrtf_name) + ".mhr";
    if (audio.require_hrtf && !fs::is_regular_file(hrtf_folder / hrtf_file)) {
        std::string looked;
        for (const fs::path& p : audio.hrtf_dir.empty() ? hrtf_places() : std::vector<fs::path>{hrtf_folder})
            looked += (looked.empty() ? "" : ", ") + p.string();
        err << "quorrel-sim: no HRTF data set " << hrtf_file << " (looked in " << looked
            << "); bash scripts/make_gamedata.sh installs the sample game's set into the build folder, or "
               "name "
               "the folder that holds "
            << hrtf_file << " with --hrtf\n";
        return SIM_BAD_INPUT;
    }
    RenderRequest request;
    request.level = o.level.value_or("");
    request.data_root = data_root;
    request.out = o.render.value_or("");
    request.seed = o.seed;
    request.audio = audio;
    request.limit = o.limit.value_or(o.autopilot ? DEFAULT_RENDER_AUTOPILOT_LIMIT : DEFAULT_RENDER_LIMIT);

    const auto started = std::chrono::steady_clock::now();
    int steps = 0;
    bool won = false;
    std::vector<BeaconMargin> margins;
    const RenderResult result = render_playthrough(request, [&](PlaythroughRenderer& r) {
        std::optional<BeaconMix> mix;
        // Set up before anyone plays, so that the mix is attached from the first step.
        if (o.beacon_mix) mix.emplace(r, request);
        if (o.autopilot) {
            Autopilot pilot(r, o.prefer, o.seed);
            won = pilot.run(request.limit);
            steps = pilot.steps();
        } else {
            steps = play_script(r, script);
        }
        if (!mix) return;
        // The rest of the level is run here and not left to render_playthrough, because the
        // margins must be taken while the renderer exists, after the last step of play and before
        // the tail.
        r.run_to(request.limit);
        margins = mix->finish();
    });
    // For a script, any outcome other than "lose" is a win; running into the limit without an
    // outcome is not.
    if (!o.autopilot) won = result.outcome && result.outcome->kind != "lose";
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // Times are rounded to milliseconds, so 1.23456 becomes 1.235. audio_seconds includes the tail
    // and game_time does not: 12 s of play with a 2 s tail gives 14 and 12.
    nlohmann::json summary = {
        {"level", request.level},
        {"seed", request.seed},
        {"render", request.out.string()},
        {"finished", result.finished},
        {"outcome", result.outcome ? nlohmann::json(result.outcome->kind) : nlohmann::json(nullptr)},
        {"next_level", result.outcome && result.outcome->other ? nlohmann::json(*result.outcome->other)
                                                               : nlohmann::json(nullptr)},
        {"won", won},
        {"steps", steps},
        {"game_time", std::round(result.game_time * 1000.0) / 1000.0},
        {"audio_seconds", std::round(double(result.frames) / result.sample_rate * 1000.0) / 1000.0},
        {"wall_time", std::round(wall * 1000.0) / 1000.0},
    };
    nlohmann::json nearest = nlohmann::json::array();
    // Missing distances are written as null, not left out, so that a position in the array still
    // tells the time.
    for (const auto& d : result.nearest_monster)
        nearest.push_back(d ? nlohmann::json(std::round(*d * 10.0) / 10.0) : nlohmann::json(nullptr));
    summary["nearest_monster"] = std::move(nearest);
    nlohmann::json beacons = nlohmann::json::array();
    for (const auto& b : result.beacons)
        beacons.push_back({{"agent", b.agent},
                           {"sound", b.sound},
                           {"start", std::round(b.start * 1000.0) / 1000.0},
                           {"end", std::round(b.end * 1000.0) / 1000.0}});
    // The key holds one of two shapes: measured margins when the beacon mix was asked for,
    // otherwise the plain spans.
    summary["beacons"] = o.beacon_mix ? beacon_margins_json(margins, true) : std::move(beacons);
    out << summary.dump() << '\n';
    // Only a lost autopilot run changes the exit code; a script that loses still ends with SIM_OK,
    // and the summary tells the result.
    if (o.autopilot && !won) return SIM_LOST;
    return SIM_OK;
}

}  // namespace quorrel
