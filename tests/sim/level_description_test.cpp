// A level told in words: sizes and ways in metres as heard and in steps,
// the chain of beacons each from the one that wakes it, and what the
// triggers do.

#include "sim/level_description.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/tiled_map.h"

namespace quorrel {
namespace {

using testing_support::TiledMap;

// Positions count from the middle of the map with y growing upward, so the walls lie at x ±320 and
// y ±640: the player at y -576 is 64 units, 1.0 m, from the bottom one. The ids in the expected
// text follow the order of the calls below, so an object inserted before 'pit' shifts them.
std::string described() {
    // 640 by 1280 units: 10 by 20 m at 64 units a metre.
    TiledMap map(640, 1280, {{"footstepsPrefix", "foot_stone"}});
    map.player({0, -576}, {{"startAngle", "90"}, {"pixelsPerStep", "8"}});
    // The rectangle starts at its lower left corner, so its centre is (0, 32), 608 units from the
    // player: 9.5 m, or 76 steps of 8. The script loads 'hall', the name this level is parsed
    // under, hence "the player dies"; the door's 'yard' is another level and counts as won.
    map.surface("pit", {-64, 0, 128, 64},
                {{"z", "1"}, {"OnEnter", "ShutDownLevel|LoadLevelWithName:name=hall"}});
    map.agent(
        "Collectible", "lamp", {0, -256},
        {{"active", "true"}, {"loopSound", "hum"}, {"nextCollectible", "door"}, {"collideRadius", "32"}});
    // From the player the door is 192 units across and 576 ahead, 607.2 in a straight line, told
    // as 9.5 m and 76 steps. From the lamp it is 192 and 256, exactly 320.
    map.agent("Collectible", "door", {192, 0},
              {{"loopSound", "hum"}, {"OnSoundEnd", "LoadLevelWithName:name=yard"}});
    map.agent("Monster", "dog", {-128, 320}, {{"OnLoad", "FollowPathWithName:name=beat;afterDelay=2"}});
    map.path("beat", {{-128, 320}, {-128, 448}});
    return describe_level(parse_level(map.json(), "hall"));
}

TEST(LevelDescription, TellsSizesWaysAndWhatTriggersDo) {
    const std::string text = described();
    const std::vector<std::string> lines = {
        "hall: a room 10.0 m wide and 20.0 m deep (640 by 1280 units; a step is 8 units, 0.12 m).",
        "The player starts 5.0 m from the left wall and 1.0 m from the bottom wall, facing 90 degrees",
        "  The Room everywhere else: steps foot_stone, trips above 280 steps a minute.",
        "  Surface 'pit' (id 3): 2.0 by 1.0 m, its centre 9.5 m (76 steps) from the start, 9.5 m ahead; z 1",
        "    OnEnter: ShutDownLevel (every agent but the sender sleeps",
        "then loads this level again: the player dies.",
        "  Collectible 'lamp' (id 4): 5.0 m (40 steps) from the start, 5.0 m ahead; awake from the start.",
        "touched within 0.50 m.",
        "    When its collect sound ends: wakes 'door'.",
        "  Collectible 'door' (id 5): 9.5 m (76 steps) from the start, 9.0 m ahead and 3.0 m to the right; "
        "woken "
        "by 'lamp', 5.0 m (40 steps) from 'lamp', 4.0 m ahead and 3.0 m to the right.",
        "    OnSoundEnd: loads 'yard': the level is won.",
        "    OnLoad: after 2 s, FollowPathWithName (the agent that sends it starts walking the path): name "
        "beat.",
        "  Path 'beat' (id 7): 2 points, 2.0 m (16 steps) long, starting 14.1 m (113 steps) from the start, "
        "14.0 m "
        "ahead and 2.0 m to the left.",
    };
    // Entries are fragments looked up anywhere in the text, so their order is not checked.
    for (const std::string& line : lines)
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST(LevelDescription, SaysWhatNothingWakesAndWhereThereIsNoPlayer) {
    TiledMap map(640, 640);
    // Without a player the distance is taken from the middle of the map. The 8 units a step of the
    // other test would make this 8 steps, not 13: that length came from the player's own property.
    map.agent("Collectible", "lost", {64, 0}, {{"loopSound", "hum"}});
    const std::string text = describe_level(parse_level(map.json(), "empty"));
    EXPECT_NE(text.find("There is no Player"), std::string::npos) << text;
    EXPECT_NE(
        text.find(
            "Collectible 'lost' (id 2): 1.0 m (13 steps) from the start, 1.0 m to the right; asleep, and "
            "nothing wakes it."),
        std::string::npos)
        << text;
}

}  // namespace
}  // namespace quorrel
