#pragma once

#include <array>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sim/render_playthrough.h"

namespace quorrel {

// Blocks of this long make a beacon's margin, as the sound rules measure it.
inline constexpr double BEACON_BLOCK_SECONDS = 0.4;
// What counts as clear: the sample game's rule (beacon_margin_db in
// content/sound_rules.tsv).
inline constexpr double BEACON_CLEAR_DB = 3.0;

// How far one beacon of a run stood over the rest of what the player heard,
// each time in the beacon's strongest third-octave band (both ears together).
struct BeaconMargin {
    std::string agent;
    std::string sound;
    double start = 0.0;  // game time its loop began
    double end = 0.0;    // and last sounded unreached
    // Over everything else, in the first block from its start.
    double at_start = 0.0;
    // Over everything else but the player's own footsteps and collect
    // sounds, in each whole block while it looped unreached and no line was
    // spoken: a player knows their own steps and the chime of what they just
    // took, and hears the target between them; while a line is spoken they
    // listen to the line (the game holds a new beacon back for it, too).
    // What they cannot hear through is another source.
    std::vector<double> while_target;
    int under_lines = 0;  // blocks while the target that a line took

    // The part of the blocks while it was the target in which it stood at
    // least `least` dB clear (1 when there were none).
    double share_clear(double least = BEACON_CLEAR_DB) const;
};

// The sounds of one run heard apart. Three more renderers play the same level
// with the same seed and get every key the heard one gets, at the same game
// time, so the game runs the same in all four; each hears only some of the
// sounds (the others play on unheard, see AlSound::set_heard): the beacons
// that loop, everything but the beacons and the player's own sounds, and
// the player's own (their footsteps, trips and shuffles, and the collect
// sounds). The three add up to what the heard renderer rendered. The heard
// renderer's player never learns of them.
class BeaconMix {
public:
    // Follows `heard` from its start: made before the first key is given.
    // `request` is the heard renderer's; the three write no files.
    BeaconMix(PlaythroughRenderer& heard, const RenderRequest& request);
    ~BeaconMix();
    BeaconMix(const BeaconMix&) = delete;
    BeaconMix& operator=(const BeaconMix&) = delete;

    // Catches up with the heard run and measures every beacon that looped.
    std::vector<BeaconMargin> finish();

    enum Part { beacons, others, own };
    // Told the three parts of each 10 ms slice as they are rendered.
    std::function<void(const std::array<std::vector<float>, 3>&)> on_parts;

private:
    struct Open;  // a beacon's span being measured

    void give(const ScriptCommand& key);
    void catch_up(double t);
    void step_all();
    void measure_slice();
    void hear_only(Part part, PlaythroughRenderer& r);

    PlaythroughRenderer& heard_;
    std::array<std::unique_ptr<PlaythroughRenderer>, 3> parts_;
    std::array<std::vector<float>, 3> slices_;
    std::vector<std::unique_ptr<Open>> open_;
    std::vector<BeaconMargin> done_;
    std::vector<double> window_;  // reused by each block's spectrum
};

// One line a beacon for the level maker: its margin as it started and how
// much of the time it stood clear while it was the target.
void print_beacon_margins(std::ostream& out, const std::vector<BeaconMargin>& margins);
// The same for a JSON summary; `blocks` adds every block's margin while it
// was the target, for a tool that applies a rule of its own.
nlohmann::json beacon_margins_json(const std::vector<BeaconMargin>& margins, bool blocks);

}  // namespace quorrel
