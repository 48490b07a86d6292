// A line a player cannot make out: another line or a collect sound starting
// while it plays, found from a run's plays and stops.

#include "sim/line_clashes.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "sim/sim_fixture.h"

namespace quorrel {
namespace {

using simtest::GameTree;
using simtest::Map;

// The sounds the table of cases is judged by: intro is a 3-second line, hint a 2-second line,
// chime a collect sound, and any other name is no line and lasts 1 second. The map is static
// because the lambdas outlive this call and read it without capturing it.
LineSounds planted_sounds() {
    static const std::map<std::string, double> lines = {{"intro", 3.0}, {"hint", 2.0}};
    LineSounds s;
    s.is_line = [](const std::string& name) { return lines.contains(name); };
    s.seconds = [](const std::string& name) { return lines.contains(name) ? lines.at(name) : 1.0; };
    s.collect_sounds = {"chime"};
    return s;
}

TEST(LineClashes, ALineOrCollectSoundStartingOnALineClashesAndNothingElseDoes) {
    struct Case {
        const char* what;
        std::vector<SoundEvent> log;
        std::string clashes;
    };
    // A line occupies the time from its start up to, but not including, its end: hint at 2.99
    // clashes with the intro that ends at 3.0, hint at 3.0 does not. A replay moves the end, so
    // intro started again at 1.0 lasts until 4.0 and the chime at 3.5 clashes, while the replay
    // itself is not reported. With equal times the log order decides, which is why the stop at 1.0
    // stands before the play.
    const std::vector<Case> cases = {
        {"a chime on a line",
         {{0.0, "play", "intro"}, {1.0, "play", "chime"}},
         "1.00 s: chime starts on intro\n"},
        {"two lines at once",
         {{0.0, "play", "intro"}, {0.0, "play", "hint"}},
         "0.00 s: hint starts on intro\n"},
        {"a line over a line",
         {{0.0, "play", "intro"}, {2.99, "play", "hint"}},
         "2.99 s: hint starts on intro\n"},
        {"one after the other", {{0.0, "play", "intro"}, {3.0, "play", "hint"}, {5.0, "play", "chime"}}, ""},
        {"a stopped line", {{0.0, "play", "intro"}, {1.0, "stop", "intro"}, {1.0, "play", "hint"}}, ""},
        {"a line started again",
         {{0.0, "play", "intro"}, {1.0, "play", "intro"}, {3.5, "play", "chime"}},
         "3.50 s: chime starts on intro\n"},
        {"other sounds on a line",
         {{0.0, "play", "intro"}, {0.5, "play", "step"}, {0.6, "play", "beacon"}},
         ""},
        {"a chime before a line", {{0.0, "play", "chime"}, {0.5, "play", "intro"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describe(line_clashes(c.log, planted_sounds())), c.clashes);
    }
}

// A level planted with both faults: a hint spoken over the opening line, and
// a collectible a step ahead whose chime rings on it.
TEST(LineClashes, ARunOfAPlantedLevelNamesBothFaults) {
    GameTree tree;
    Map map(400, 400);
    map.player({0, -100}, {{"startAngle", "90"}});
    // Activation both plays intro and sends the message that plays hint, so the two lines start
    // together.
    map.agent("Sound", "opening", {0, 0},
              {{"active", "true"}, {"soundList", "intro"}, {"OnActivate", "PlaySound:soundName=hint"}});
    map.agent(
        "Collectible", "egg", {0, -80},
        {{"active", "true"}, {"loopSound", "beacon"}, {"collectSound", "chime"}, {"collideRadius", "12"}});
    tree.level("planted", map);
    tree.playlist("planted", {{"intro", 4.0, false, "quorrel_sounds/narration"},
                              {"hint", 2.0, false, "quorrel_sounds/prompts"},
                              {"chime", 0.5},
                              {"beacon", 1.0, true}});
    // The steps add up to 3.0 s, less than the 4 s of intro, so a chime rung anywhere in this run
    // falls on the line.
    Sim sim("planted", 1, tree.str());
    sim.step(0.5);
    sim.foot("L");
    sim.step(0.6);
    sim.foot("R");  // two steps reach the collectible, while the opening line plays
    sim.step(1.9);
    const std::string found = describe(line_clashes(sim));

    EXPECT_NE(found.find("chime starts on intro"), std::string::npos) << found;
    // Either line may be logged first, so both orders count as the fault.
    EXPECT_TRUE(found.find("hint starts on intro") != std::string::npos ||
                found.find("intro starts on hint") != std::string::npos)
        << found;
}

}  // namespace
}  // namespace quorrel
