// The level makers' reference and the lists it is printed from: the file in
// docs/ is what the command prints now, and the lists say what the game's
// own classes read.

#include "sim/level_reference.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "core/message_bus.h"
#include "core/messages.h"
#include "entities/game_agent.h"
#include "entities/monster.h"
#include "entities/sound_agent.h"
#include "sim/level_vocabulary.h"
#include "support/temp_dir.h"
#include "util/convert.h"
#include "world/agent_classes.h"
#include "world/level.h"
#include "world/surface.h"

namespace quorrel {
namespace {

namespace fs = std::filesystem;

// The two texts must match to the last character, so a change to a list, to the wording or to what
// the reference takes from content/ fails here until the file is regenerated. Both paths hang on
// the source folder fixed at build time, so the test does not depend on where it is run from.
TEST(LevelReference, TheFileInDocsIsCurrent) {
    const fs::path file = fs::path(QUORREL_SOURCE_DIR) / "docs" / "levels.md";
    EXPECT_EQ(testing_support::slurp(file),
              level_reference((fs::path(QUORREL_SOURCE_DIR) / "content").string()))
        << file
        << " is out of date: regenerate it with build/quorrel-sim --reference --data content > "
           "docs/levels.md";
}

// A second entry with the same name makes insert report false, which the set comparison alone
// would hide. The comparison then catches a message missing from either side.
TEST(LevelReference, EveryMessageAScriptMaySendIsListedOnce) {
    std::set<std::string_view> listed;
    for (const MessageInfo& m : script_messages()) EXPECT_TRUE(listed.insert(m.name).second) << m.name;
    EXPECT_EQ(listed, std::set<std::string_view>(msg::SCRIPT.begin(), msg::SCRIPT.end()));
}

// The game's agent classes say themselves which properties they take: the
// list must hold exactly those, or the checker would pass a property the
// game ignores or flag one it reads.
TEST(LevelReference, AgentPropertiesAreExactlyThoseTheClassesRead) {
    // Declared before the agents made with it, so it is destroyed after them.
    MessageBus bus;
    for (const auto& [type, make] : default_agent_classes()) {
        SCOPED_TRACE(type);
        const ObjectTypeInfo* info = find_object_type(type);
        // Stops the test here, since the loops below dereference the pointer.
        ASSERT_NE(info, nullptr);
        std::unique_ptr<GameAgent> agent = make(bus, "probe", Point{0, 0}, nullptr, nullptr);
        // What counts is whether the class accepts the key; "1" is a value that reads as a number,
        // a switch or a plain name, so one text serves properties of different kinds.
        for (const PropertyInfo& p : info->properties)
            EXPECT_TRUE(agent->apply_property(p.key, "1")) << p.key << " is listed but not read";
        // Keys from another object type, misspelt or in the wrong letter case: a class must refuse
        // them, which also holds property names to their exact case. The lookup comes first
        // because a type that does list one of these keys is right to accept it.
        for (const char* stranger : {"footstepsPrefix", "nextCollectable", "loopsound", "Active"}) {
            if (!find_property(*info, stranger)) {
                EXPECT_FALSE(agent->apply_property(stranger, "1")) << stranger;
            }
        }
    }
}

// An editor leaves out a value left at its default, so the default the
// list gives (and the generated editor project shows) must be the game's.
TEST(LevelReference, DefaultsAreTheGamesOwn) {
    MessageBus bus;
    struct Row {
        const char* type;
        const char* key;
        // Switches and numbers both come back as double, false as 0 and true as 1, so one
        // comparison serves all rows.
        std::function<double(const GameAgent&)> field;
    };
    // A cast to a reference throws if the factory made some other class, so a row with the wrong
    // type fails instead of reading a wrong field.
    auto monster = [](const GameAgent& a) -> const Monster& { return dynamic_cast<const Monster&>(a); };
    auto sound = [](const GameAgent& a) -> const SoundAgent& { return dynamic_cast<const SoundAgent&>(a); };
    const std::vector<Row> rows = {
        {"Sound", "active", [](const GameAgent& a) { return a.active; }},
        {"Sound", "collideRadius", [](const GameAgent& a) { return a.collide_radius; }},
        {"Sound", "speed", [](const GameAgent& a) { return a.speed; }},
        {"Sound", "gain", [](const GameAgent& a) { return a.gain; }},
        {"Sound", "spatialized", [](const GameAgent& a) { return a.spatialized; }},
        {"Sound", "looping", [&](const GameAgent& a) { return sound(a).looping; }},
        {"Sound", "skippable", [&](const GameAgent& a) { return sound(a).skippable; }},
        {"Monster", "walkingSpeed", [&](const GameAgent& a) { return monster(a).walking_speed; }},
        {"Monster", "chaseSpeed", [&](const GameAgent& a) { return monster(a).chase_speed; }},
        {"Monster", "distractedTime", [&](const GameAgent& a) { return monster(a).distracted_time; }},
        {"Monster", "chasingRadius", [&](const GameAgent& a) { return monster(a).chasing_radius; }},
        {"Collectible", "collideRadius", [](const GameAgent& a) { return a.collide_radius; }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.type) + " " + r.key);
        const PropertyInfo* p = find_property(*find_object_type(r.type), r.key);
        ASSERT_NE(p, nullptr);
        // A row belongs here only if the list states a default for it; with an empty text there
        // would be nothing to hold against the game's value.
        ASSERT_FALSE(p->initial.empty());
        // The factory is copied, so it stays usable whether the table it comes from is a lasting
        // object or a temporary.
        const auto make = default_agent_classes().at(r.type);
        // One agent keeps what its constructor set, the other is given the listed default as a map
        // would give it. Comparing the fields after parsing, not the texts, means that different
        // spellings of one number are equal. That the key is accepted at all is checked by the
        // test above.
        std::unique_ptr<GameAgent> fresh = make(bus, "a", Point{0, 0}, nullptr, nullptr);
        std::unique_ptr<GameAgent> given = make(bus, "b", Point{0, 0}, nullptr, nullptr);
        given->apply_property(r.key, std::string(p->initial));
        EXPECT_EQ(r.field(*given), r.field(*fresh));
    }
    // Surface and Room defaults are held against the constants of the world classes instead of a
    // built agent. Here the texts themselves are compared, so the list must write a number just as
    // number_text does.
    auto initial = [](const char* type, const char* key) {
        return std::string(find_property(*find_object_type(type), key)->initial);
    };
    EXPECT_EQ(initial("Surface", "tripBPM"), number_text(Surface::DEFAULT_TRIP_BPM));
    EXPECT_EQ(initial("Surface", "runBPM"), number_text(Surface::DEFAULT_RUN_BPM));
    EXPECT_EQ(initial("Room", "tripBPM"), number_text(Level::ROOM_TRIP_BPM));
    EXPECT_EQ(initial("Room", "hitWallSound"), Level::DEFAULT_HIT_WALL_SOUND);
}

TEST(LevelReference, AContentFolderAddsItsBanksVoicesAndWhatItsRulesAskOfARecording) {
    testing_support::TempDir dir{"quorrel-reference"};
    const fs::path c = dir.path();
    auto decl = [](const char* name) {
        return std::string("(sound (bundle (path p) (name ") + name + ") (extension m4a)))\n";
    };
    testing_support::put(c / "maps" / "one.json", "{}");
    // The bank is listed under the playlist's name, with the names of its sounds beside it.
    testing_support::put(
        c / "playlists" / "_footsteps_sand.S3DPlayListModel#0.sexp",
        "(playlist (name _footsteps_sand)\n" + decl("foot_sand_s1_L_a") + decl("trip_sand") + ")\n");
    testing_support::put(c / "playlists" / "_monster_owl.S3DPlayListModel#0.sexp",
                         "(playlist (name _monster_owl)\n" + decl("owl_hoot") + ")\n");
    // Bell and gong agree in every column but the file, and the reference prints them as one row.
    // The last two columns of a row are the loudness range less each of the two level changes: for
    // the beacon, -24.5 less -3.0 is -21.5 and -24.5 less -8.5 is -16.0. For the step at 0 units
    // distance takes nothing away and two ears add 3.0, so -29.0 becomes -32.0.
    testing_support::put(c / "sound_rules.tsv",
                         "limit\trate\t44100\n"
                         "kind\tbeacon\tq/effects/bell.m4a\t120\tmomentary\t-24.5\t-20.5\tloop\t16000\t-10\n"
                         "kind\tbeacon\tq/effects/gong.m4a\t120\tmomentary\t-24.5\t-20.5\tloop\t16000\t-10\n"
                         "kind\tstep\tq/steps/*\t0\tmomentary\t-29\t-23\tonce\t0\t-\n");
    const std::string text = level_reference(c.string());
    for (const char* line : {
             "| `_footsteps_sand` | `foot_sand_s1_L_a`, `trip_sand` |",
             "| `_monster_owl` | `owl_hoot` |",
             // At 120 units the distance law gives 0.27, -11.5 dB, heard in two ears: -8.5 dB.
             "| beacon | `q/effects/bell.m4a`, `q/effects/gong.m4a` | -24.5 to -20.5 | momentary | 120 units "
             "| "
             "-3.0 / -8.5 | -21.5 to -17.5 | -16.0 to -12.0 |",
             "| step | `q/steps/*` | -29.0 to -23.0 | momentary | 0 units | -3.0 / +3.0 | -26.0 to -20.0 | "
             "-32.0 to -26.0 |",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // With no folder given the footstep banks are left out, while the part on drawing levels
    // stays.
    const std::string alone = level_reference();
    EXPECT_EQ(alone.find("## Footstep banks"), std::string::npos);
    EXPECT_NE(alone.find("## Drawing levels in Tiled"), std::string::npos);
}

TEST(LevelReference, NearestSuggestsOnlyLikelySlips) {
    const std::vector<std::string> names = {"loopSound", "collectSound", "introSound"};
    struct Case {
        const char* word;
        const char* expected;
    };
    // A missing letter and a wrong capital both count as slips. "speed" is too far from all three
    // names, and a word that is itself in the list gets no suggestion, because there is nothing to
    // correct.
    for (const Case& c : {Case{"loopSond", "loopSound"}, Case{"LoopSound", "loopSound"},
                          Case{"colectSound", "collectSound"}, Case{"speed", ""}, Case{"loopSound", ""}}) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(nearest(c.word, names), c.expected);
    }
}

// Only distances within what a slip allows are computed, so the edges of
// that band must still count right: the last place, length differences,
// the nearest of several.
TEST(LevelReference, NearestFindsTheNearestAtTheEdgesOfTheSlipsAllowed) {
    struct Case {
        const char* word;
        std::vector<std::string> candidates;
        const char* expected;
    };
    // Nine letters allow three slips, whether letters are replaced, added at the end or put in
    // front; a fourth rules the candidate out. Among several, fewer slips win and a tie goes to
    // the earlier one: "abcxefxhi" has two, the next two names have one each, so "abcdefxhi" is
    // returned. For the empty word "a" beats "ab" although it is listed second.
    const std::vector<Case> cases{
        {"abcdefghi", {"abcdefxyz"}, "abcdefxyz"},                            // three of nine wrong: allowed
        {"abcdefghi", {"abcdwxyzi"}, ""},                                     // four wrong
        {"abcdefghi", {"abcdefghixyz"}, "abcdefghixyz"},                      // three more letters
        {"abcdefghi", {"abcdefghiwxyz"}, ""},                                 // four more
        {"abcdefghi", {"xyzabcdefghi"}, "xyzabcdefghi"},                      // three before
        {"abcdefghi", {"abcxefxhi", "abcdefxhi", "abcdefghj"}, "abcdefxhi"},  // the first of the nearest
        {"ab", {"ba"}, "ba"},
        {"ab", {"xyz"}, ""},
        {"", {"ab", "a"}, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(nearest(c.word, c.candidates), c.expected);
    }
}

TEST(LevelReference, NearestSpendsNoMoreThanItsBudget) {
    std::vector<std::string> names;
    // Makes 676 names as long as the word looked up but too unlike it to be suggested. The one
    // good match is added after them, so finding it means going through the whole list.
    for (char a = 'a'; a <= 'z'; ++a)
        for (char b = 'a'; b <= 'z'; ++b) names.push_back(std::string("agent") + a + b);
    names.push_back("lantern");
    std::size_t cells = 1'000'000'000;
    EXPECT_EQ(nearest("lantren", names, &cells), "lantern");
    // The cost is measured, not written down as a number, so the test survives a change in how
    // much work one comparison takes.
    const std::size_t one_lookup = 1'000'000'000 - cells;
    EXPECT_GT(one_lookup, 0u);
    // Spent before the last candidate: the best found so far, here none.
    cells = one_lookup / 2;
    EXPECT_EQ(nearest("lantren", names, &cells), "");
    // The budget has an unsigned type, so it must stop at zero: going below would wrap round to a
    // huge number and allow almost endless work.
    EXPECT_EQ(cells, 0u);
    EXPECT_EQ(nearest("agentqq", names, &cells), "");  // nothing left to look with
}

}  // namespace
}  // namespace quorrel
