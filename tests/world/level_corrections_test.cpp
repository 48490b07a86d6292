/*
 * Checks the repairs that corrections::apply makes to parsed level data, chosen by the level's
 * name. The first tests parse one shared map under different names and compare the data
 * afterwards; the AtWork tests build the repaired data into a World and run its clock to observe
 * the effect. apply also declares sounds in the bank, so the order is parse, apply, then build.
 */
#include "world/level_corrections.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "world/world_harness.h"

namespace fs = std::filesystem;

namespace quorrel {
namespace {

using testing::TiledMap;
using testing::World;
using Names = std::vector<std::string>;

// One map with every object the corrections look for.
TiledMap corrected_objects(const std::string& prompts) {
    // An empty argument leaves the property out altogether, so the tests can tell a room without
    // prompts from one with a list.
    TiledMap::Props room;
    if (!prompts.empty()) room.push_back({"inactivitySounds", prompts});
    TiledMap map(400, 400, room);
    // The middle entry is a bare sound name where a message name belongs. Level 6's repair is
    // tested on it.
    map.player({0, -150}, {{"OnTrip", "T_First|prompt_d_lvl5_i|T_Last"}});
    map.agent("Sound", "LVL3_1A", {0, 0}, {{"OnSoundEnd", "T_LineDone"}});
    map.agent("Sound", "note1", {50, 0}, {{"OnCollide", "T_Door"}});
    // The OnCollect text has stray spaces and an empty entry between two bars, which level 13's
    // repair has to get through.
    map.agent(
        "Collectible", "note2", {-50, 0},
        {{"OnCollide", "T_Reached"}, {"OnCollect", " ChangeInactivitySoundList:soundList=x | |T_Second "}});
    return map;
}

// Reduces each trigger to its type and message, so order and kind compare in one line. Parameters
// are left out and checked separately.
Names statements(const std::vector<Trigger>& triggers) {
    Names out;
    for (const Trigger& t : triggers) out.push_back(t.trigger_type + " " + t.notification_name);
    return out;
}

TEST(LevelCorrections, OtherLevelsAreUsedAsRead) {
    // The last two names come close to quorRel_3: one only begins with it, the other differs only
    // in case. Neither may be taken for it.
    for (const char* level : {"quorRel_1", "quorRel_2", "quorRel_30", "QUORREL_3"}) {
        LevelData data = parse_level(corrected_objects("a&prompt_d_lvl7_e_alt").json(), level);
        LevelData before = data;
        SimClock clock;
        FakeBank bank(clock, "/nonexistent");
        EXPECT_TRUE(corrections::apply(data, bank).empty()) << level;
        EXPECT_EQ(data, before) << level;
        EXPECT_EQ(bank.size(), 0u);
    }
}

TEST(LevelCorrections, EachLevelsRepair) {
    SimClock clock;
    FakeBank bank(clock, "/nonexistent");

    // Level 3's list is replaced whole, so nothing of "old" remains, and the new trigger goes
    // after the one the line already had.
    LevelData l3 = parse_level(corrected_objects("old").json(), "quorRel_3");
    corrections::apply(l3, bank);
    EXPECT_EQ(l3.room->properties.at("inactivitySounds"),
              "prompt_d_lvl3_a&prompt_d_lvl3_b&prompt_d_lvl3_d 2");
    const LevelObject* line = l3.by_name("LVL3_1A");
    EXPECT_EQ(statements(line->triggers),
              (Names{"OnSoundEnd TAV_MESSAGE_T_LineDone", "OnSoundEnd TAV_MESSAGE_ChangeInactivityTime"}));
    EXPECT_EQ(line->triggers.back().parameters.at("value"), "20");

    // The two stops are added behind the sensor's own trigger, which must survive.
    LevelData l5 = parse_level(corrected_objects("").json(), "quorRel_5");
    corrections::apply(l5, bank);
    const LevelObject* note1 = l5.by_name("note1");
    ASSERT_EQ(note1->triggers.size(), 3u);
    EXPECT_EQ(statements(note1->triggers),
              (Names{"OnCollide TAV_MESSAGE_T_Door", "OnCollide TAV_MESSAGE_PortStopSound",
                     "OnCollide TAV_MESSAGE_PortStopSound"}));
    EXPECT_EQ(note1->triggers[1].parameters.at("soundName"), "LVL5b");
    EXPECT_EQ(note1->triggers[2].parameters.at("soundName"), "LVL5c");

    // The bare name becomes a PlaySound at the same place in the list, so the messages before and
    // after it keep their order.
    LevelData l6 = parse_level(corrected_objects("").json(), "quorRel_6");
    corrections::apply(l6, bank);
    EXPECT_EQ(
        statements(l6.player->triggers),
        (Names{"OnTrip TAV_MESSAGE_T_First", "OnTrip TAV_MESSAGE_PlaySound", "OnTrip TAV_MESSAGE_T_Last"}));
    EXPECT_EQ(l6.player->triggers[1].parameters.at("soundName"), "prompt_d_lvl5_i");

    // The name occurs twice because every occurrence has to be replaced, not just the first.
    LevelData l7 =
        parse_level(corrected_objects("a&prompt_d_lvl7_e_alt&prompt_d_lvl7_e_alt").json(), "quorRel_7");
    corrections::apply(l7, bank);
    EXPECT_EQ(l7.room->properties.at("inactivitySounds"), "a&prompt_d_lvl7_e&prompt_d_lvl7_e");
    LevelData l7_bare = parse_level(corrected_objects("").json(), "quorRel_7");
    corrections::apply(l7_bare, bank);
    EXPECT_EQ(l7_bare.room->properties.at("inactivitySounds"), "");  // written back even when missing

    // The OnCollect entries come out as OnCollide triggers after the existing one. The empty entry
    // gives no trigger, and the spaces do not reach the names or the value "x".
    LevelData l13 = parse_level(corrected_objects("").json(), "quorRel_13");
    corrections::apply(l13, bank);
    const LevelObject* note2 = l13.by_name("note2");
    EXPECT_EQ(statements(note2->triggers),
              (Names{"OnCollide TAV_MESSAGE_T_Reached", "OnCollide TAV_MESSAGE_ChangeInactivitySoundList",
                     "OnCollide TAV_MESSAGE_T_Second"}));
    EXPECT_EQ(note2->triggers[1].parameters.at("soundList"), "x");
}

TEST(LevelCorrections, RepairsSkipObjectsThatAreNotThere) {
    TiledMap bare(100, 100);
    SimClock clock;
    FakeBank bank(clock, "/nonexistent");
    for (const char* level : {"quorRel_3", "quorRel_5", "quorRel_6", "quorRel_13"}) {
        LevelData data = parse_level(bare.json(), level);
        EXPECT_NO_THROW(corrections::apply(data, bank)) << level;
    }
}

TEST(LevelCorrections, MissingLinesAreDeclaredFlatWhenTheirFilesExist) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    fs::path root = fs::temp_directory_path() / ("quorrel_corrections_" + std::to_string(::getpid()));
    fs::create_directories(root / "quorrel_sounds/prompts");
    // Only two of level 3's three prompts get a file. The third is declared by hand below under
    // another path, which apply must not replace.
    for (const char* name : {"prompt_d_lvl3_a", "prompt_d_lvl3_d 2"}) {
        std::ofstream(root / "quorrel_sounds/prompts" / (std::string(name) + ".m4a")) << "x";
    }
    SimClock clock;
    FakeBank bank(clock, root.string());
    SoundSpec declared;
    declared.name = "prompt_d_lvl3_b";
    declared.path = "elsewhere.m4a";
    bank.declare(declared, 1.0);  // the playlist already has this one
    LevelData data = parse_level(corrected_objects("").json(), "quorRel_3");
    // The result names the already declared prompt along with the two that were newly found.
    EXPECT_EQ(corrections::apply(data, bank),
              (Names{"prompt_d_lvl3_a", "prompt_d_lvl3_b", "prompt_d_lvl3_d 2"}));
    auto a = std::dynamic_pointer_cast<FakeSound>(bank.sound("prompt_d_lvl3_a"));
    EXPECT_EQ(fs::path(a->path()), root / "quorrel_sounds/prompts/prompt_d_lvl3_a.m4a");
    EXPECT_FALSE(a->spatialized());
    EXPECT_EQ(std::dynamic_pointer_cast<FakeSound>(bank.sound("prompt_d_lvl3_b"))->path(), "elsewhere.m4a");

    LevelData l9 = parse_level(corrected_objects("").json(), "quorRel_9");
    EXPECT_TRUE(corrections::apply(l9, bank).empty());  // its file is missing: the level loads without it
    EXPECT_FALSE(bank.has("prompt_d_lvl8_e"));
    // ensured_names lists what the level wants, whether or not a file for it exists.
    EXPECT_EQ(corrections::ensured_names("quorRel_9"), Names{"prompt_d_lvl8_e"});
    fs::remove_all(root);
}

TEST(LevelCorrections, FootstepGains) {
    EXPECT_EQ(corrections::footstep_gain("quorRel_13"), 1.0);
    EXPECT_FALSE(corrections::footstep_gain("quorRel_12").has_value());
    EXPECT_EQ(corrections::footstep_gain_by_prefix().at("foot_hotwater"), 1.0);
}

// The repairs at work in a built level.
Level& corrected(World& w, const std::string& level, const std::string& prompts = "") {
    LevelData data = parse_level(corrected_objects(prompts).json(), level);
    corrections::apply(data, w.bank);
    return w.load_data(std::move(data));
}

TEST(LevelCorrectionsAtWork, Level3PromptsWaitForTheOpeningLine) {
    World w;
    for (const char* n : {"prompt_d_lvl3_a", "prompt_d_lvl3_b", "prompt_d_lvl3_d 2"}) w.sound(n, 2.0);
    Level& level = corrected(w, "quorRel_3");
    EXPECT_EQ(level.inactivity_sounds, (Names{"prompt_d_lvl3_a", "prompt_d_lvl3_b", "prompt_d_lvl3_d 2"}));
    w.run_to(100.0);
    EXPECT_TRUE(w.played().empty());
    // Ending the line sets the wait to 20 s and also restarts the count. Otherwise the 100 s
    // already passed would bring the prompt at once. It falls due on the first tick past 100 + 20.
    w.agent("LVL3_1A").trigger("OnSoundEnd");
    w.run_to(120.0);
    EXPECT_TRUE(w.played().empty());
    w.run_to(120.2);
    EXPECT_EQ(w.played(), Names{"prompt_d_lvl3_a"});
}

TEST(LevelCorrectionsAtWork, Level5SensorStopsTheLinesBehindTheDoor) {
    World w;
    w.sound("LVL5b", 30.0);
    w.sound("LVL5c", 30.0);
    corrected(w, "quorRel_5");
    w.fake("LVL5b")->play();
    w.agent("note1").trigger("OnCollide");
    w.step();
    EXPECT_FALSE(w.fake("LVL5b")->playing());
    // The stop of LVL5b is the last event even though LVL5c is told to stop after it: stopping a
    // sound that is not playing logs nothing.
    EXPECT_EQ(w.clock.log.back(), (SoundEvent{w.clock.now, "stop", "LVL5b"}));
}

TEST(LevelCorrectionsAtWork, Level6TripPlaysTheLineFlat) {
    World w;
    // Declared as spatial, so the flat sound checked at the end must come from the repaired
    // trigger and not from the declaration.
    w.sound("prompt_d_lvl5_i", 2.0, true);
    corrected(w, "quorRel_6");
    w.player().trip();
    w.step();
    auto line = w.fake("prompt_d_lvl5_i");
    EXPECT_TRUE(line->playing());
    EXPECT_FALSE(line->spatialized());
}

TEST(LevelCorrectionsAtWork, Level7PlaysTheRecordedTakeInItsTurn) {
    World w;
    w.sound("a", 1.0);
    w.sound("prompt_d_lvl7_e", 1.0);
    Level& level = corrected(w, "quorRel_7", "a&prompt_d_lvl7_e_alt");
    // The map sets no inactivityTime, so without this line no prompt would ever fall due. One
    // second fits both turns well inside the ten seconds run.
    level.inactivity_time = 1.0;
    w.run_to(10.0);
    Names heard = w.played();
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard[0], "a");
    EXPECT_EQ(heard[1], "prompt_d_lvl7_e");
}

}  // namespace
}  // namespace quorrel
