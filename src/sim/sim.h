#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "autopilot/driver.h"
#include "core/message_bus.h"
#include "core/subscriptions.h"
#include "input/move_interpreter.h"
#include "sim/sim_bank.h"
#include "sound/sim_clock.h"
#include "util/random.h"

namespace quorrel {

class GameProgress;
class Level;
class Player;
class SharedGameData;

// One level run headlessly: the real bus, level, agents, player, move
// interpreter and level corrections, with sounds that play against this
// simulator's clock for exactly as long as their files last. Nothing is
// rendered and nothing is written to disk; time passes as fast as the level
// code runs, in the game's own 10 ms steps.
// What a run keeps of the messages delivered on its bus: every one (for a
// trace and for the tests that read them), or none when only its outcome is
// wanted, as for many runs at once, where copying each message's parameters
// costs more than the rest of the bookkeeping.
enum class MessageLog { kept, not_kept };

class Sim : public Driver {
public:
    static constexpr double STEP = 0.01;
    static constexpr double TICK = 0.1;
    static constexpr double TICK_SLACK = 1e-9;

    // data_root: the game data folder (default: the one the game finds).
    // progress: where skippable lines are remembered (default: in memory).
    // log: not_kept leaves messages(), sent() and inputs() empty (they are
    // the trace); everything else a run reports (its ending, warnings,
    // sounds, what it was given) is the same.
    // shared: the playlists and maps other runs of this process read already.
    // Fails with a DataError (FileNotFound for a missing map) when the level
    // cannot be loaded, as when the game could not play one of its sounds.
    explicit Sim(std::string level_name = "quorRel_1", std::uint64_t seed = 1,
                 std::optional<std::string> data_root = std::nullopt, GameProgress* progress = nullptr,
                 MessageLog log = MessageLog::kept, SharedGameData* shared = nullptr);
    ~Sim() override;
    Sim(const Sim&) = delete;
    Sim& operator=(const Sim&) = delete;

    // ---- Driving ----------------------------------------------------------

    // Runs max(1, round(dt / 10 ms)) steps of 10 ms each.
    void step(double dt = STEP) override;
    // Steps until the predicate holds (tested before every step) or `limit`
    // seconds have passed; the predicate's last value.
    bool run_until(const std::function<bool()>& done, double limit = 600.0, double dt = STEP);
    // A foot key going down and up at once; true when the step was posted.
    bool foot(std::string_view foot) override;
    // A relative turn through the interpreter; true when turning was allowed.
    bool turn(double radians) override;
    // The skip control (a double tap).
    void skip();

    // ---- Inspection -------------------------------------------------------

    double now() const override { return clock_.now; }
    Level& level() override { return *level_; }
    const Level& level() const { return *level_; }
    Player& player() override;
    MoveInterpretor& interpreter() override { return interpreter_; }
    MessageBus& bus() { return bus_; }
    FakeBank& bank() { return bank_; }
    Rng& rng() { return rng_; }
    const std::string& bundle() const { return bundle_; }
    std::uint64_t seed() const { return seed_; }
    // Level ticks run so far.
    long ticks() const { return ticks_; }

    // Every play and stop of a sound, in order.
    const std::vector<SoundEvent>& log() const { return clock_.log; }
    // The messages delivered on the bus, with their time and parameters: the
    // first MAX_RECORDED of them (none with MessageLog::not_kept), so that a
    // level whose triggers feed each other for ever cannot fill the machine;
    // the rest are only counted.
    static constexpr std::size_t MAX_RECORDED = 200'000;
    const std::vector<TraceRecord>& messages() const { return messages_; }
    std::size_t messages_dropped() const { return dropped_; }

    // A foot, turn or skip given to the simulator, and whether the game took
    // it: a refused foot or turn is the first thing to look for when a
    // scripted walk goes nowhere.
    struct InputRecord {
        double time = 0.0;
        std::string kind;   // "foot", "turn" or "skip"
        std::string value;  // the foot, or the turn in radians
        bool accepted = true;
        std::size_t messages_before = 0;  // messages() delivered before it
    };
    const std::vector<InputRecord>& inputs() const { return inputs_; }

    // Names of the sounds playing now, sorted.
    std::vector<std::string> playing() const;
    // Names of every play, repeats included, in order.
    std::vector<std::string> played() const;
    // The parameters of every delivery of that message, in order.
    std::vector<Params> sent(std::string_view name) const;

    // What went silently wrong so far, once each, in the order noticed: a
    // sound asked for that the bank does not have, a sound file that holds
    // nothing, a message no part of the game answers, triggers that set each
    // other off without end, a level asked for that does not exist. The game does
    // nothing about these; a level maker wants to hear of every one.
    std::vector<std::string> warnings() const;
    // The level finished by loading a level whose map is missing.
    bool next_level_missing() const;

    // A message that ended the level or began its end, and who sent it.
    struct Ending {
        std::string message;
        std::string sender;
    };
    // The first load of a level or end of the game: what ended the level.
    const std::optional<Ending>& ending() const { return ending_; }
    // The last shutdown before that: a level shut down and never left
    // stands silent until the time runs out.
    const std::optional<Ending>& shut_down_by() const { return shut_down_by_; }

private:
    void one_step();

    std::string bundle_;
    std::uint64_t seed_;
    Rng rng_;
    SimClock clock_;
    MessageBus bus_;
    MoveInterpretor interpreter_;
    std::unique_ptr<GameProgress> own_progress_;
    GameProgress* progress_;
    SimBank bank_;
    std::unique_ptr<Level> level_;
    MessageLog log_;
    std::vector<TraceRecord> messages_;
    std::vector<InputRecord> inputs_;
    std::vector<std::string> unanswered_;  // "<message> (sent by <sender>)", once each
    std::size_t dropped_ = 0;
    std::optional<Ending> ending_;
    std::optional<Ending> shut_down_by_;
    double tick_accumulator_ = 0.0;
    long ticks_ = 0;
    Subscriptions subscriptions_{bus_, this};  // last: goes first
};

}  // namespace quorrel
