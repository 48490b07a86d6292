#pragma once

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "assets/level_map.h"
#include "core/subscriptions.h"
#include "sound/monitor_pump.h"
#include "sound/sound.h"
#include "util/bulk_free.h"
#include "util/name_index.h"
#include "util/random.h"
#include "world/agent_classes.h"
#include "world/level_mix.h"
#include "world/surface.h"

namespace quorrel {

class Collectible;
class GameAgent;
class GameProgress;
class Player;
class SoundAgent;
class SoundBank;

// What a level puts on the bus grows with its objects and trigger
// statements; the bus's limits for it (BusLimits::for_level) count both.
std::size_t bus_parts(const LevelData& data);

// One playable area while it is loaded: the rectangle whose edges are walls,
// the floors, the agents, the player, the named paths, and the 0.1 s tick
// that drives the agents and the inactivity prompts. The level is itself the
// floor wherever no surface with a higher z applies. A replay builds a new one.
//
// The level subscribes before its agents exist, so on a player move the
// floors react before any agent does.
class Level : public Surface {
public:
    static constexpr double ROOM_TRIP_BPM = 280.0;
    static constexpr double TICK = 0.1;
    static constexpr const char* DEFAULT_HIT_WALL_SOUND = "hitwall";
    static constexpr double HIT_WALL_WET_GAIN = 0.5;
    // How far ahead of the object going the teardown asks for memory: about
    // three agents and floors with what they own. On a level of thousands,
    // whose heap overflows the caches, 1 KiB still left every free waiting
    // on memory and 2 KiB nearly none; twice that leaves room for a machine
    // whose memory answers more slowly.
    static constexpr std::size_t TEARDOWN_PREFETCH_BYTES = 4096;

    // Progress and random source may be absent: then nothing may be
    // skipped, and the level draws from its own unseeded source.
    Level(MessageBus& bus, SoundBank& bank, GameProgress* progress = nullptr, Rng* rng = nullptr);
    ~Level() override;
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    // Reads the map, applies the level's corrections and builds it.
    Level& load(const std::string& path, const std::string& name);
    // The same for a map already read (load_level's).
    Level& load(LevelData data);
    // Builds from a map already read (and corrected).
    Level& build(LevelData data);

    // One 0.1 s step of level time: the inactivity clock, then every agent.
    void tick();
    void player_was_active(double now) { last_activity = now; }
    void play_inactivity_sound(double now);

    void pause();
    void resume(double now);
    // Unload: agents go quiet without firing, monitors and the bus are
    // cleared, every sound of the bank stops.
    void shutdown();

    // The first agent made with that name, or null.
    GameAgent* agent(std::string_view name) const;
    const std::vector<Point>* path_with_name(const std::string& name) const;
    // Uniform in [0, 2147483647).
    long rand();

    bool can_skip_sound(const std::string& key) const;
    void save_skippable_sound(const std::string& key);

    SoundBank& bank() const { return *bank_; }
    Rng& rng() { return *rng_; }
    MonitorPump& monitors() { return monitors_; }
    LevelMix& mix() { return mix_; }
    Player* player() const { return player_.get(); }
    const std::vector<std::unique_ptr<GameAgent>>& agents() const { return agents_; }
    // The collectibles among the agents, in their order.
    const std::vector<Collectible*>& collectibles() const { return collectibles_; }
    const std::vector<std::unique_ptr<Surface>>& floors() const { return floors_; }
    const std::map<std::string, std::vector<Point>>& paths() const { return paths_; }

    // The classes built for map object types; starts from the game's table.
    AgentClasses agent_classes = default_agent_classes();

    std::string hit_wall_sound;
    double inactivity_time = std::numeric_limits<double>::infinity();
    std::vector<std::string> inactivity_sounds;
    std::size_t current_inactivity_sound = 0;
    double last_activity = 0.0;
    // Told the name of a narration line or prompt that played to its end.
    std::function<void(const std::string&)> on_line_ended;
    bool paused = false;
    std::optional<std::string> next_level;
    bool finished = false;
    bool game_complete = false;
    // Set, and written once to the error stream, when the level's triggers
    // keep setting each other off: the level is broken, not the game.
    std::optional<std::string> trigger_loop;

private:
    void update_inactivity(double now);
    void update_mix();
    void on_player_moved(const Params& p);
    void on_shut_down(const Params& p);
    void build_player(const LevelObject& start);
    void tear_down_in_memory_order();
    SoundPtr exact(const std::string& name) const;

    // Made when the level starts to go; declared first, it goes after every
    // other member, so all the level's blocks are freed in bulk.
    std::optional<BulkFree> freeing_;
    SoundBank* bank_;
    GameProgress* progress_;
    Rng own_rng_;
    Rng* rng_;
    // Walks that call into agents go by index up to the count they began
    // with: an agent added meanwhile waits for the next walk, and the list
    // growing cannot invalidate the walk.
    std::vector<std::unique_ptr<GameAgent>> agents_;
    // The agents the mix asks after every tick, sorted out once as they are
    // made (in the order of agents_), so a tick casts nothing.
    std::vector<Collectible*> collectibles_;
    std::vector<const SoundAgent*> sound_agents_;
    std::vector<LevelMix::Loop> mix_loops_;  // kept between ticks for its memory
    NameIndex<GameAgent*> agent_by_name_;
    std::vector<std::unique_ptr<Surface>> floors_;
    std::map<std::string, std::vector<Point>> paths_;
    std::unique_ptr<Player> player_;
    SoundPtr current_prompt_;
    MonitorPump monitors_;
    LevelMix mix_;
    Subscriptions subscriptions_{bus(), this};  // last: goes first
};

}  // namespace quorrel
