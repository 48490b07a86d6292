// The data build run on a maker's own content folder outside the source
// tree: a one-level game with a group layer and a template builds into a
// data folder and a pack; recordings in the wrong form, and a sound that
// cannot be made, are each named in a sentence and end with the status line.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "util/run_command.h"

namespace quorrel {
namespace {

namespace fs = std::filesystem;
using testing_support::put;
using testing_support::TempDir;

// Both values are string literals set by the build. They are joined with text that starts with a
// slash, such as "/content/playlists", to reach the sample game's files and the built programs.
const std::string SOURCE = QUORREL_SOURCE_DIR;
const std::string BINARY = QUORREL_BINARY_DIR;

// Keeps the lines that begin with `first` and gives each a newline, so that a test can append a
// line of its own to the result. A file that cannot be opened gives an empty string rather than an
// error.
std::string lines_of_file(const fs::path& p, const std::string& first) {
    std::ifstream in(p);
    std::string line, out;
    while (std::getline(in, line))
        if (line.starts_with(first)) out += line + "\n";
    return out;
}

// A content folder with one level: the door is placed from a template in a
// group layer; its sounds and the floor's steps are the sample game's recipes.
void write_game(const fs::path& c) {
    // The template carries what the door is and sounds like; the map adds its place and its
    // `active` property. The sounds named here have to match the names in the playlist below and
    // in the recipes copied from effects.tsv.
    put(c / "templates" / "door.tx", R"(<?xml version="1.0" encoding="UTF-8"?>
<template><object type="Collectible"><properties>
<property name="collideRadius" type="float" value="20"/><property name="loopSound" value="door_hum"/>
<property name="collectSound" value="door_open"/><property name="OnSoundEnd" value="PresentAdiosVC"/>
</properties><point/></object></template>
)");
    // The group moves its layers by offsetx 5, so the door's own x of 95 becomes 100, in line with
    // the start at x 100 and 80 units from it (280 - 200). An offset that was not added would
    // leave the door at 95.
    put(c / "maps" / "one.json", R"({"type":"map","layers":[
{"type":"objectgroup","name":"base","objects":[
 {"id":1,"name":"room","type":"Room","x":0,"y":0,"width":200,"height":300,
  "properties":[{"name":"footstepsPrefix","type":"string","value":"foot_stone"}]},
 {"id":2,"name":"start","type":"Player","x":100,"y":280,"properties":[{"name":"startAngle","type":"float","value":90}]}]},
{"type":"group","name":"doors","offsetx":5,"layers":[{"type":"objectgroup","name":"d","objects":[
 {"id":3,"name":"door","template":"../templates/door.tx","x":95,"y":200,
  "properties":[{"name":"active","type":"bool","value":true}]}]}]}]})");
    // `gate` is listed here but gets no recipe, since only the recipes starting with "door_" are
    // copied. It has to come from a recording, which each test makes for itself. Its spatialized
    // true is also what makes a two-channel gate.wav a problem.
    put(c / "playlists" / "one.S3DPlayListModel#0.sexp",
        "(playlist (name one)\n"
        " (sound (spatialized true) (bundle (path quorrel_sounds/effects) (name door_hum) (extension m4a)))\n"
        " (sound (spatialized false) (bundle (path quorrel_sounds/effects) (name door_open) (extension "
        "m4a)))\n"
        " (sound (spatialized true) (bundle (path quorrel_sounds/effects) (name gate) (extension m4a)))\n"
        " (playlist (name _footsteps_stone.S3DPlayListModel#0)))\n");
    // copy_file makes no folders, so this comes after the playlist above has been written into the
    // same one. It throws if the sample game's file is missing.
    fs::copy_file(SOURCE + "/content/playlists/_footsteps_stone.S3DPlayListModel#0.sexp",
                  c / "playlists" / "_footsteps_stone.S3DPlayListModel#0.sexp");
    put(c / "sounds" / "effects.tsv", lines_of_file(SOURCE + "/content/sounds/effects.tsv", "door_"));
    // The tab ends the first column, so only the kind named exactly "stone" is taken and not a
    // longer name that begins the same way.
    put(c / "sounds" / "footsteps.tsv", lines_of_file(SOURCE + "/content/sounds/footsteps.tsv", "stone\t"));
    // The sample game's rules without its relations between kinds, which
    // need more sounds than one level has.
    std::ifstream rules(SOURCE + "/content/sound_rules.tsv");
    std::string line, own;
    while (std::getline(rules, line))
        if (!line.starts_with("relation")) own += line + "\n";
    // Every kept line ends in a newline, so a rule appended later by a test starts on a line of
    // its own.
    put(c / "sound_rules.tsv", own);
    // The fileName "one" ties this entry to maps/one.json, and it is also the level name handed to
    // quorrel-sim.
    put(c / "The Quorrel_hubList.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>l</key><dict>"
        "<key>altName</key><string>One</string><key>fileName</key><string>one</string>"
        "<key>positionInMenu</key><integer>1</integer><key>title</key><string>t</string>"
        "<key>unlocked</key><true/></dict></dict></plist>\n");
}

// A recording made with sox: rate, channels, seconds and its gain.
void record(const fs::path& p, int rate, int channels, double seconds) {
    // sox does not create the folder it writes into, and write_game makes no recordings folder.
    fs::create_directories(p.parent_path());
    // With -n sox reads no input, and synth makes the sound: a sawtooth gliding from 200 to 90 Hz.
    // The fade ends at the full length, so a recording of 0.8 s fades out from 0.5 s on. The 16
    // bits matter to the test that cuts a file short, where bytes are counted as seconds.
    const auto r = run_command({"/usr/bin/sox",
                                "-n",
                                "-r",
                                std::to_string(rate),
                                "-c",
                                std::to_string(channels),
                                "-b",
                                "16",
                                p.string(),
                                "synth",
                                std::to_string(seconds),
                                "sawtooth",
                                "200-90",
                                "lowpass",
                                "2000",
                                "fade",
                                "q",
                                "0.02",
                                std::to_string(seconds),
                                "0.3",
                                "gain",
                                "-18"},
                               60);
    // A failed ASSERT leaves only this function; the calling test is marked failed but runs on.
    ASSERT_TRUE(r && r->exit_code == 0) << p;
}

struct Build {
    // Stays -1 when the command gives no result, so that neither a test expecting 0 nor one
    // expecting 1 passes by accident.
    int exit_code = -1;
    std::vector<std::string> lines;  // standard output and error together
};

Build make_gamedata(const fs::path& content, const fs::path& out) {
    // The single quotes keep a content or output path with spaces in one piece. Joining standard
    // error to standard output puts problem sentences and the status line into one list, in which
    // the tests look for the last line.
    const std::string command = "bash " + SOURCE + "/scripts/make_gamedata.sh --content '" +
                                content.string() + "' --out '" + out.string() + "' '" + BINARY +
                                "/quorrel-pack' 2>&1";
    const auto r = run_command({"/bin/bash", "-c", command}, 300);
    Build b;
    if (!r) return b;
    b.exit_code = r->exit_code;
    std::istringstream in(r->output);
    std::string line;
    while (std::getline(in, line)) b.lines.push_back(line);
    return b;
}

// Finds the text anywhere within a single line, so a caller may leave out what the build prints
// before or after it.
bool has_line(const Build& b, const std::string& text) {
    for (const auto& l : b.lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

TEST(MakerGameBuild, AFolderAnywhereBuildsIntoADataFolderAndAPack) {
    TempDir dir{"quorrel-maker"};
    const fs::path c = dir.path() / "mygame", out = dir.path() / "built";
    write_game(c);
    record(c / "recordings" / "quorrel_sounds" / "effects" / "gate.wav", 44100, 1, 0.8);
    const Build b = make_gamedata(c, out);
    ASSERT_EQ(b.exit_code, 0) << testing::PrintToString(b.lines);
    // The part after the last bracket is taken from the line itself, so whatever stands there is
    // accepted while everything before it must match. With no bracket at all, rfind gives npos,
    // adding 1 makes it 0, the whole line is appended and the comparison fails.
    EXPECT_EQ(b.lines.back(), "make_gamedata: " + (out / "gamedata").string() + " and " +
                                  (out / "gamedata.pak").string() + " are ready (" +
                                  b.lines.back().substr(b.lines.back().rfind('(') + 1));
    // gate.m4a comes from the recording and door_hum.m4a from a recipe, so both ways of getting a
    // sound are covered.
    for (const char* file :
         {"gamedata/Exports/The Quorrel/one.json", "gamedata/Exports/templates/door.tx",
          "gamedata/quorrel_sounds/effects/gate.m4a", "gamedata/quorrel_sounds/effects/door_hum.m4a",
          "gamedata.pak", "hrtf/brask_ircam_1050.mhr"})
        EXPECT_TRUE(fs::exists(out / file)) << file;
    EXPECT_FALSE(fs::exists(c / "gamedata")) << "the content folder is only read";

    // The built game is won, from the pack, door and all.
    const auto won = run_command({BINARY + "/quorrel-sim", "one", "--data", (out / "gamedata.pak").string(),
                                  "--seeds", "1-3", "--jobs", "2"},
                                 120);
    // Stops the test here, because without a result there is no exit code to read below.
    ASSERT_TRUE(won);
    EXPECT_EQ(won->exit_code, 0) << won->output;
}

// The beacons are played through the audio engine once the sounds keep
// their rules, again only when something changed; a stricter rule than the
// level keeps fails the build, naming the level, the beacon and its figure.
TEST(MakerGameBuild, TheBeaconsMarginIsHeldWhenTheDataChanged) {
    TempDir dir{"quorrel-maker"};
    const fs::path c = dir.path() / "mygame", out = dir.path() / "built";
    write_game(c);
    record(c / "recordings" / "quorrel_sounds" / "effects" / "gate.wav", 44100, 1, 0.8);
    // Ends before the seeds, so the test does not depend on which ones are played.
    const std::string kept =
        "check_mix: the beacons of 1 level(s) in " + (out / "gamedata").string() + ", played with seeds ";
    const Build first = make_gamedata(c, out);
    ASSERT_EQ(first.exit_code, 0) << testing::PrintToString(first.lines);
    EXPECT_TRUE(has_line(first, kept)) << testing::PrintToString(first.lines);
    const Build again = make_gamedata(c, out);
    ASSERT_EQ(again.exit_code, 0) << testing::PrintToString(again.lines);
    // Even the tool's name must be absent, so a check that ran and printed something else would be
    // noticed too.
    EXPECT_FALSE(has_line(again, "check_mix")) << "an unchanged folder is not played again";

    // Alone in the room, the door stands some hundreds of dB over the
    // silence around it; no beacon stands a thousand over anything.
    std::ofstream(c / "sound_rules.tsv", std::ios::app) << "limit\tbeacon_margin_db\t1000\n";
    // The stream above is a temporary, closed at the end of its statement, so the new rule is on
    // disk before this build reads it.
    const Build strict = make_gamedata(c, out);
    EXPECT_EQ(strict.exit_code, 1) << testing::PrintToString(strict.lines);
    // Only the start and the end of the sentence are compared, which leaves the measured figure
    // between them open.
    bool named = false;
    for (const auto& l : strict.lines)
        named = named ||
                (l.starts_with("  one (seed 1): beacon door starts +") &&
                 l.ends_with(" dB over everything else in its strongest band, under beacon_margin_db 1000"));
    EXPECT_TRUE(named) << testing::PrintToString(strict.lines);
    ASSERT_FALSE(strict.lines.empty());
    EXPECT_NE(strict.lines.back().find("has the problems above"), std::string::npos) << strict.lines.back();
    // Failing once is no pass: the next build measures again.
    const Build still = make_gamedata(c, out);
    EXPECT_EQ(still.exit_code, 1);
    EXPECT_TRUE(has_line(still, "one (seed 1): beacon door starts")) << testing::PrintToString(still.lines);
}

TEST(MakerGameBuild, EachProblemIsASentenceAndTheLastLineSaysWhatWasLeft) {
    // `spoil` damages a freshly written game, each of `sentences` must appear in some line, and
    // `last` must appear in the final one. "{out}" stands for the output folder, which is not
    // known until the case runs.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> spoil;
        std::vector<std::string> sentences;
        std::string last;
    };
    const std::string rec = "/recordings/quorrel_sounds/effects/";
    const std::vector<Case> cases = {
        {"recordings in the wrong form",
         [&](const fs::path& c) {
             // One file with two faults, each needing its own sentence. A rate of 8000 Hz can hold
             // nothing above half of it, hence the 4.0 kHz.
             record(c / "recordings" / "quorrel_sounds" / "effects" / "gate.wav", 8000, 2, 0.8);
             record(c / "recordings" / "quorrel_sounds" / "effects" / "long.wav", 44100, 1, 2.0);
             // Two seconds of mono at 44100 Hz and 2 bytes a sample are 176400 bytes. Cut to
             // 60000, less a header of 44, the file holds 59956 / 88200 = 0.68 s, while its header
             // still says 2.00.
             fs::resize_file(c / "recordings" / "quorrel_sounds" / "effects" / "long.wav", 60000);
             // Plain text without a WAV header, so it fails on being read and not on its rate or
             // length.
             put(c / "recordings" / "quorrel_sounds" / "effects" / "noise.wav", std::string(3000, 'x'));
         },
         {"gate.wav is recorded at 8000 Hz; the game plays 44100 Hz, so nothing above 4.0 kHz is in it",
          "gate.wav has 2 channels, but a playlist places it in the room (spatialized true), where the game "
          "folds it to one: record it in mono",
          "long.wav is cut short: its header promises 2.00 s, but only 0.68 s of sound are in it",
          "noise.wav cannot be read as sound"},
         "have the problems above; {out}/gamedata and its pack are left as they were"},
        {"a recipe that cannot be made",
         [&](const fs::path& c) {
             // A sound recording for `gate` leaves the broken recipe as the only problem, which
             // the count of 1 in the last line relies on.
             record(c / "recordings" / "quorrel_sounds" / "effects" / "gate.wav", 44100, 1, 0.8);
             std::ofstream(c / "sounds" / "effects.tsv", std::ios::app)
                 << "broken\tquorrel_sounds/effects\t1\tsynth 0.5 sine 300 no_such_effect 3\n";
         },
         {"make_gamedata: quorrel_sounds/effects/broken.m4a could not be made: sox FAIL"},
         "1 sound(s) could not be made; the others are in {out}/gamedata, and its pack is left as it was"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Each case has its own folder, so no output of an earlier case can satisfy or upset the
        // checks of the next.
        TempDir dir{"quorrel-maker"};
        const fs::path c = dir.path() / "mygame", out = dir.path() / "built";
        write_game(c);
        // Comes after write_game because the recipe case appends to the effects.tsv written there.
        k.spoil(c);
        const Build b = make_gamedata(c, out);
        EXPECT_EQ(b.exit_code, 1) << testing::PrintToString(b.lines);
        for (const auto& s : k.sentences)
            EXPECT_TRUE(has_line(b, s)) << s << "\n" << testing::PrintToString(b.lines);
        std::string last = k.last;
        // The 5 is the length of "{out}". Every case's `last` must contain it, or replace throws
        // on the position npos.
        last.replace(last.find("{out}"), 5, out.string());
        ASSERT_FALSE(b.lines.empty());
        EXPECT_TRUE(b.lines.back().starts_with("make_gamedata: ")) << b.lines.back();
        // Searched for rather than compared whole, since the build may put more words between its
        // name and this text.
        EXPECT_NE(b.lines.back().find(last), std::string::npos) << b.lines.back();
        // The output folder starts without a pack, so one left as it was means that none exists.
        EXPECT_FALSE(fs::exists(out / "gamedata.pak"));
    }
}

}  // namespace
}  // namespace quorrel
