#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "autopilot/driver.h"
#include "game/game.h"
#include "sim/sim_script.h"
#include "sim/sim_tool.h"
#include "sim/wav_writer.h"
#include "util/random.h"

namespace quorrel {

class AlSoundBank;
class AudioEngine;
class Collectible;
class Level;
class MoveInterpretor;
class Player;

// Where the audio engine finds the head-related data set and keeps its
// generated configuration while rendering.
struct RenderAudio {
    std::string hrtf_dir;                     // holds <hrtf_name>.mhr; empty: the game's own folder
    std::string hrtf_name;                    // empty: the set the game asks for
    bool require_hrtf = true;                 // as the game: never another set in its place
    std::optional<std::string> library_path;  // OpenAL Soft; absent: the system's
};

// What to render: a level of the game data, played by someone (the
// automatic player, a script) into a stereo WAV file (none when `out` is
// empty: the sound is only handed to on_audio).
struct RenderRequest {
    std::string level;
    std::string data_root;
    std::filesystem::path out;
    std::uint64_t seed = 1;
    double limit = 600.0;  // seconds of game time at most
    double tail = 2.0;     // seconds heard after the level has ended
    RenderAudio audio;
};

struct RenderResult {
    bool finished = false;  // the level ended within the limit
    std::optional<Outcome> outcome;
    double game_time = 0.0;
    std::int64_t frames = 0;  // stereo frames written
    int sample_rate = 0;
    // The distance from the player to the nearest monster at the start of
    // every 100 ms of the file, in level units; absent where the level has
    // none (or has ended): how near a monster was when it was heard.
    std::vector<std::optional<double>> nearest_monster;
    // Each stretch of game time in which a collectible's beacon looped
    // unreached: what a beacon's mix is measured over.
    struct BeaconSpan {
        std::string agent;
        std::string sound;
        double start = 0.0;
        double end = 0.0;
    };
    std::vector<BeaconSpan> beacons;
};

// The real game, with the real audio engine opened on OpenAL Soft's
// loopback device: every 10 ms of game time is followed by the 10 ms of
// sound it makes, written to a WAV file, so a level can be heard without a
// sound card exactly as a player would hear it in headphones. It offers the
// feet, turning and time that an automatic or scripted player needs.
class PlaythroughRenderer : public Driver {
public:
    static constexpr int SAMPLE_RATE = 44100;

    // Opens the engine and the output file and loads the level; fails with
    // the game's errors (a level that cannot be read, no HRTF set, a file
    // that cannot be written).
    explicit PlaythroughRenderer(const RenderRequest& request);
    ~PlaythroughRenderer() override;
    PlaythroughRenderer(const PlaythroughRenderer&) = delete;
    PlaythroughRenderer& operator=(const PlaythroughRenderer&) = delete;

    Level& level() override;
    Player& player() override;
    MoveInterpretor& interpreter() override;
    double now() const override;
    // A foot key going down: pressed and at once released at game time.
    bool foot(std::string_view foot) override;
    // A relative turn (positive turns left) through the move interpreter.
    bool turn(double radians) override;
    // The double tap that skips narration a player has heard before.
    void skip();
    // Lets dt seconds of game time pass (whole 10 ms steps, at least one),
    // rendering their sound; nothing passes beyond the limit.
    void step(double dt) override;
    // Steps until game time reaches t, the level ends or the limit is hit.
    void run_to(double t);

    bool finished() const;
    bool out_of_time() const;
    // The beacons' spans so far; those still looping end at now().
    const std::vector<RenderResult::BeaconSpan>& beacons() const { return beacons_; }
    // Lets the tail be heard, completes the file and tells how it went.
    RenderResult finish();

    Game& game() { return *game_; }
    AudioEngine& engine() { return *engine_; }
    // Told each slice of sound as it is rendered (interleaved stereo), as a
    // listener at the keys hears it.
    std::function<void(const std::vector<float>&)> on_audio;
    // Told each key given (a foot, a turn, a skip) at the game time it was
    // given, so that another renderer can play the same run.
    std::function<void(const ScriptCommand&)> on_input;
    // Called after each step of the game, before its sound is rendered.
    std::function<void()> before_render;

private:
    // Steps between two samples of the nearest monster's distance: 100 ms.
    static constexpr long long MONSTER_SAMPLE_STEPS = 10;

    void one_step();
    // A key given now, as on_input hears it.
    ScriptCommand key(ScriptCommand::Kind kind, std::string foot, double radians) const;
    std::optional<double> nearest_monster() const;
    void note_beacons();

    // A temporary folder of the render's own, removed with its contents.
    struct WorkDir {
        std::filesystem::path path;
        WorkDir();
        ~WorkDir();
        WorkDir(const WorkDir&) = delete;
        WorkDir& operator=(const WorkDir&) = delete;
    };

    // Members go in reverse: the WAV file, the game and the banks (whose
    // sounds hold the engine's sources) before the engine, and the engine
    // (which closes itself) before its folder.
    RenderRequest request_;
    WorkDir work_dir_;
    std::unique_ptr<AudioEngine> engine_;
    Rng rng_;
    InMemoryProgress progress_;
    std::unique_ptr<AlSoundBank> menu_bank_;
    std::unique_ptr<Game> game_;
    std::unique_ptr<WavWriter> wav_;
    std::int64_t frames_ = 0;
    double frame_debt_ = 0.0;  // sample frames owed to whole 10 ms steps
    long long steps_ = 0;
    std::vector<std::optional<double>> nearest_monster_;
    std::vector<RenderResult::BeaconSpan> beacons_;
    std::vector<std::size_t> open_beacons_;  // indexes of the spans still looping
};

// The collectibles of a level whose beacon loops now, unreached: each the
// player's target while it does.
std::vector<const Collectible*> looping_beacons(const Level* level);

// Renders a level played by `play`, which drives the renderer until it is
// done (or the limit is reached); then the tail, then the file is complete.
RenderResult render_playthrough(const RenderRequest& request,
                                const std::function<void(PlaythroughRenderer&)>& play);

// Plays the commands of a script at their times, as the simulator does;
// stops when the level ends or the limit is reached. Returns the steps taken.
int play_script(PlaythroughRenderer& renderer, const std::vector<ScriptCommand>& commands);

// quorrel-sim LEVEL --render OUT.wav [--autopilot [--prefer NAME] | --input FILE]: the level
// played through the game and the audio engine into OUT.wav, then one JSON
// summary line. Exit codes as the tool's: 0 done, 1 the autopilot lost, 2
// bad arguments, data or output.
// `audio` says where the HRTF set is when not in the game's own folder.
int run_render(const SimToolOptions& options, const std::string& data_root, std::ostream& out,
               std::ostream& err, const RenderAudio& audio = {});

}  // namespace quorrel
