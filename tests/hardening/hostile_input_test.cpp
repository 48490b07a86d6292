// Inputs built to break the readers: each must end in a clear error naming
// what was read (or stay within a documented bound), never in a crash, a
// hang or memory without end. Every input is generated here.

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "assets/hub_list.h"
#include "assets/level_map.h"
#include "assets/playlist.h"
#include "autopilot/planner.h"
#include "core/params.h"
#include "input/key_map.h"
#include "save/settings.h"
#include "sim/level_check.h"
#include "sim/sim.h"
#include "sim/sim_fixture.h"
#include "sim/sim_script.h"
#include "sim/sim_tool.h"
#include "support/made_sounds.h"
#include "support/temp_dir.h"
#include "support/wav_file.h"
#include "util/errors.h"
#include "world/level.h"

namespace quorrel {
namespace {

using simtest::Map;

// The deep inputs below call this with counts up to 500,000, so the whole length is reserved first
// and the text never moves while it grows. A count of zero gives an empty text.
std::string repeat(const std::string& piece, std::size_t n) {
    std::string out;
    out.reserve(piece.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// Copies the text byte for byte and adds no terminator, so the length a reader sees is exactly the
// length written here.
Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A level map whose Room has the given size, as text straight into the JSON.
std::string map_with_room(const std::string& width, const std::string& height) {
    // Both sizes are pasted in without quotes, so a caller can pass a number, a quoted text such
    // as "NaN", or a number followed by further JSON. The height 10,"name":"[[[" gives the Room a
    // height of 10 and a second name full of brackets.
    return R"({"layers":[{"type":"objectgroup","name":"o","objects":[)"
           R"({"type":"Room","name":"room","x":0,"y":0,"width":)" +
           width + R"(,"height":)" + height +
           R"(},{"type":"Player","name":"p","x":10,"y":10,"width":0,"height":0}]}]})";
}

// The wrapper is complete and balanced, which leaves the given form as the only thing a reader can
// object to.
std::string playlist_with(const std::string& sound_forms) {
    return "(playlist (name x) " + sound_forms + ")";
}

// A binary property list: offsets and references one or two bytes wide,
// objects laid out in the order given, the first one the top.
Bytes binary_plist(const std::vector<Bytes>& objects) {
    // The eight bytes of the header count towards the offsets, so the first object lies at offset
    // 8, not 0.
    Bytes out = bytes_of("bplist00");
    std::vector<std::size_t> offsets;
    for (const Bytes& o : objects) {
        // The offset is taken before the object is appended, so it points at the object's first
        // byte. An object's index in this list is the number other objects refer to it by.
        offsets.push_back(out.size());
        out.insert(out.end(), o.begin(), o.end());
    }
    // The table starts where the last object ends. The position has to be kept now, because the
    // trailer repeats it after the table has been written.
    const std::size_t table = out.size();
    for (std::size_t at : offsets) {
        // High byte first, as the format wants. Two bytes reach offset 65535, so the objects must
        // stay below that in total: a chain of 1,000 arrays takes 8 + 3 * 1000 + 1 = 3009 bytes.
        out.push_back(static_cast<std::uint8_t>(at >> 8));
        out.push_back(static_cast<std::uint8_t>(at));
    }
    // Writes a 64-bit number with its highest byte first, the order the trailer's three counts and
    // positions use.
    auto be8 = [&](std::uint64_t v) {
        for (int k = 7; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    };
    // The trailer must be exactly 32 bytes, since a reader finds it by counting back from the end:
    // 6 zero bytes, 2 sizes of one byte each, and 3 numbers of eight bytes.
    out.insert(out.end(), 6, 0);
    out.push_back(2);  // offset size
    out.push_back(2);  // reference size
    be8(objects.size());
    // The index of the top object, which is why callers put the outermost container first.
    be8(0);
    be8(table);
    return out;
}

// An object reference at the width the trailer declares, high byte first: object 300 becomes 0x01
// 0x2C. A change to the reference size in binary_plist has to be made here as well.
Bytes ref(std::size_t object) {
    return {static_cast<std::uint8_t>(object >> 8), static_cast<std::uint8_t>(object)};
}

// One dictionary with one entry, around a key object the caller may make as odd as it likes. The
// objects are numbered 0 for the dictionary, 1 for the key and 2 for the value, the text "x".
Bytes dict_with_key(const Bytes& key_object) {
    // 0xD1 marks a dictionary of one entry; the key references follow it, then the value
    // references.
    Bytes dict{0xD1};
    for (std::uint8_t b : ref(1)) dict.push_back(b);
    for (std::uint8_t b : ref(2)) dict.push_back(b);
    return binary_plist({dict, key_object, {0x51, 'x'}});
}

// A chain in which array k holds only a reference to object k + 1. A depth of 2 gives A1 00 01, A1
// 00 02 and A0: two arrays around an empty one.
Bytes nested_arrays(std::size_t depth) {
    std::vector<Bytes> objects;
    for (std::size_t k = 0; k < depth; ++k) {
        Bytes a{0xA1};
        for (std::uint8_t b : ref(k + 1)) a.push_back(b);
        objects.push_back(a);
    }
    // The empty array ends the chain. Without it the last reference would name an object that does
    // not exist, and the reader could refuse the list for that instead of its depth.
    objects.push_back({0xA0});
    return binary_plist(objects);
}

// Turns the outcome of a read into text, so that refusals and successes can be compared alike. A
// read that succeeds gives "(no error)", which a case can also expect. Only standard exceptions
// are caught; anything else thrown fails the test.
std::string error_of(const std::function<void()>& read) {
    try {
        read();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// The read is kept as a function and not run while the table is built, so that what it throws
// arrives inside error_of.
struct Hostile {
    const char* name;
    std::function<void()> read;
    std::string expected;  // a part of the error
};

TEST(HostileInput, EachReaderRefusesWithAClearError) {
    // Shared by the XML and the binary level list, which holds both forms to the same depth and
    // the same wording.
    const std::string deep = "nest more than 128 deep";
    const std::vector<Hostile> cases{
        {"map: a property value nested 100,000 deep",
         [] {
             // The brackets and braces all balance, so this is valid JSON and its depth is the
             // only ground for refusing it.
             parse_level(R"({"layers":[{"type":"objectgroup","objects":[{"type":"Room","properties":{"a":)" +
                             repeat("[", 100000) + repeat("]", 100000) + "}}]}]}",
                         "deep");
         },
         "deep: the level map nests lists or objects more than 128 deep"},
        {"map: a text full of brackets is no nesting",
         [] { parse_level(map_with_room("10", "10,\"name\":\"" + repeat("[", 1000) + "\""), "fine"); },
         "(no error)"},
        {"map: room of negative width", [] { parse_level(map_with_room("-400", "300"), "neg"); },
         "neg: the Room must have a width and a height above 0 (it has -400 by 300)"},
        {"map: room of no height", [] { parse_level(map_with_room("400", "0"), "flat"); }, "above 0"},
        {"map: room of NaN width", [] { parse_level(map_with_room("\"NaN\"", "300"), "nan"); }, "above 0"},
        {"map: room too large to plan over", [] { parse_level(map_with_room("1e7", "10"), "huge"); },
         "huge: the Room is 10000000 by 10 units; at most 1000000"},
        {"map: a level name that climbs out", [] { level_path("/data", "../../etc/passwd"); },
         "'../../etc/passwd' is not a level name"},
        {"playlist: 500,000 unbalanced (", [] { parse_playlist(repeat("(", 500000), "deep.sexp"); },
         "'deep.sexp': lists nest more than 128 deep in sexp"},
        {"playlist: an unbalanced ( names the file", [] { parse_playlist("(playlist", "x.sexp"); },
         "'x.sexp': unbalanced ( in sexp"},
        {"playlist: a gain that is not a number",
         [] { parse_playlist(playlist_with("(sound (gain x) (bundle (name s)))"), "g.sexp"); },
         "'g.sexp': could not convert string to float: 'x'"},
        {"playlist: a negative gain",
         [] { parse_playlist(playlist_with("(sound (gain -1) (bundle (name s)))"), "g.sexp"); },
         "'g.sexp': the gain -1 is outside 0 to 10"},
        {"playlist: a huge gain",
         [] { parse_playlist(playlist_with("(sound (gain 1e308) (bundle (name s)))"), "g.sexp"); },
         "the gain 1e308 is outside"},
        {"playlist: a bundle path that climbs out",
         [] { parse_playlist(playlist_with("(sound (bundle (path ../outside) (name s)))"), "p.sexp"); },
         "'p.sexp': the sound 's' lies outside the game data ('../outside/s.m4a')"},
        {"playlist: an absolute bundle path",
         [] { parse_playlist(playlist_with("(sound (bundle (path /etc) (name passwd)))"), "p.sexp"); },
         "lies outside the game data"},
        {"playlist: a name that climbs out",
         [] { parse_playlist(playlist_with("(sound (bundle (name ../../s)))")); },
         "lies outside the game data"},
        {"playlist: an include that climbs out",
         [] { parse_playlist(playlist_with("(playlist (name ../x.S3DPlayListModel#0))"), "i.sexp"); },
         "'i.sexp': the included playlist '../x.S3DPlayListModel#0' is not a playlist name"},
        {"level list: XML dictionaries 300,000 deep",
         [] {
             // Each level is a dictionary whose single key k holds the next one, with an empty
             // string innermost. Every tag is closed, so the XML itself is well formed.
             parse_hub_list(bytes_of("<?xml version=\"1.0\"?><plist version=\"1.0\">" +
                                     repeat("<dict><key>k</key>", 300000) + "<string/>" +
                                     repeat("</dict>", 300000) + "</plist>"),
                            "hub.plist");
         },
         "hub.plist: containers " + deep},
        {"level list: binary arrays 1,000 deep", [] { parse_hub_list(nested_arrays(1000), "hub.plist"); },
         "hub.plist: containers " + deep},
        {"level list: a UTF-16 key holding U+0000",
         [] {
             // 0x62 marks a UTF-16 text of two units, here 'a' and U+0000. Read as a C string,
             // such a key would end after the 'a'.
             parse_hub_list(dict_with_key({0x62, 0x00, 'a', 0x00, 0x00}), "hub.plist");
         },
         "hub.plist: a dictionary key holds a NUL"},
        {"level list: a key that is no text",
         [] {
             // 0x10 0x05 is the integer 5 in one byte, standing where a dictionary needs a text.
             parse_hub_list(dict_with_key({0x10, 0x05}), "hub.plist");
         },
         "a dictionary key is not text"},
        {"level list: a reference past the objects",
         [] {
             // Written out by hand because dict_with_key refers only to objects 1 and 2. The key
             // reference here is 7 while the list holds objects 0 to 2; the value reference is
             // sound.
             Bytes dict{0xD1, 0x00, 0x07, 0x00, 0x02};
             parse_hub_list(binary_plist({dict, {0x51, 'k'}, {0x51, 'x'}}), "hub.plist");
         },
         "refers to an object it does not have"},
        {"simulator script: a turn past any angle", [] { parse_script("1 turn 1.7e308", "walk.txt"); },
         "walk.txt:1: a turn is at most 1000 radians either way"},
        {"simulator: a limit past a day",
         [] {
             // 1e308 still fits a double, so it converts to a finite number and it is the upper
             // bound that has to refuse it.
             parse_sim_arguments({"x", "--limit", "1e308"});
         },
         "--limit takes a number of seconds above 0 and at most 86400"},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string what = error_of(c.read);
        // A part is enough to match, so a case pins the file's name only where its expected text
        // includes it. An input that is wrongly accepted shows up as "(no error)", which holds
        // none of the expected errors.
        EXPECT_NE(what.find(c.expected), std::string::npos) << what;
    }
}

TEST(HostileInput, WellFormedBinaryLevelListsStillRead) {
    // Written by libplist itself, so the checks above are no stricter than the format.
    plist_t root = plist_new_dict();
    plist_t level = plist_new_dict();
    // Setting an item hands it over to the dictionary, so freeing the root at the end frees the
    // level and its values too.
    plist_dict_set_item(level, "fileName", plist_new_string("quorRel_1"));
    plist_dict_set_item(level, "positionInMenu", plist_new_uint(1));
    plist_dict_set_item(root, "level one", level);
    char* data = nullptr;
    uint32_t size = 0;
    plist_to_bin(root, &data, &size);
    plist_free(root);
    // libplist allocates the encoded buffer apart from the tree, so it outlives the root. It is
    // copied here because the caller has to free it.
    const Bytes bytes(data, data + size);
    std::free(data);
    const auto entries = parse_hub_list(bytes, "hub.plist");
    // Stops the test on a wrong count, since the next check reads the first entry.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].file_name, "quorRel_1");
}

// Fractions are cut towards zero, so -2.5 gives -2 and not -3. The largest int, 2147483647, is
// still a state, while one more gives none; the same goes for infinities and for what is not a
// number.
TEST(HostileInput, NumbersBeyondAnIntAreNoState) {
    struct Row {
        const char* text;
        // Empty where the text must give no state at all, as opposed to a state of 0.
        std::optional<int> whole;
    };
    for (const Row& r : {Row{"3.9", 3}, Row{"-2.5", -2}, Row{"2147483647", 2147483647}, Row{"1e300", {}},
                         Row{"-1e300", {}}, Row{"2147483648", {}}, Row{"nan", {}}, Row{"inf", {}}}) {
        Params p;
        p.emplace("state", std::string(r.text));
        EXPECT_EQ(p.whole("state"), r.whole) << r.text;
    }
}

TEST(HostileInput, ThePlannerBoundsItsGrid) {
    // A million units a side at the usual 10-unit cells is ten billion cells.
    PlanRequest huge{Rect{-5e5, -5e5, 1e6, 1e6}, {-4e5, -4e5}, {4e5, 4e5}, {}, {}, {}};
    const auto route = RoutePlanner::plan(huge);
    ASSERT_FALSE(route.empty());
    // At 10 units a cell even the straight diagonal, 800,000 units along each axis, would cross
    // 80,000 cells. A route of at most 2000 points therefore cannot have one point for each of
    // them.
    EXPECT_LE(route.size(), 2000u);
    // The last point is the goal itself, not just a point in the goal's cell.
    EXPECT_EQ(route.back(), huge.goal);
    // Sizes past anything a grid can be made of, and a start that is not a point.
    for (const Rect& area : {Rect{0, 0, 1e300, 10}, Rect{0, 0, -400, 300}, Rect{0, 0, std::nan(""), 10}}) {
        // An empty route is the planner's way of saying there is none, and it has to come back
        // without an exception. The start and goal are ordinary points, so only the area is at
        // fault.
        EXPECT_TRUE(RoutePlanner::plan({area, {1, 1}, {5, 5}, {}, {}, {}}).empty()) << area.width;
    }
    // Cells as wide as the room is: one step and the goal.
    EXPECT_LE(RoutePlanner::plan({Rect{0, 0, 1e300, 1e300}, {1, 1}, {5, 5}, {}, {}, {}}).size(), 2u);
    // Here the room and the goal are ordinary and only the start is impossible. The planner must
    // still return some route; which points it passes is left open.
    const auto from_nowhere =
        RoutePlanner::plan({Rect{0, 0, 100, 100}, {std::nan(""), 1e300}, {50, 50}, {}, {}, {}});
    EXPECT_FALSE(from_nowhere.empty());
}

TEST(HostileInput, DeepSettingsFilesFallBackToDefaults) {
    testing_support::TempDir dir;
    const auto file = dir.path() / "settings.json";
    // The turn rate comes first and is well formed on its own. Expecting the default below shows
    // that one value nested too deep costs the whole file, not just its own key.
    testing_support::put(file, "{\"turnRateDegreesPerSecond\": 200, \"lastVersion\": " + repeat("[", 200000) +
                                   repeat("]", 200000) + "}");
    Settings settings(file);
    EXPECT_EQ(settings.get(Settings::TURN_RATE), Settings::DEFAULT_TURN_RATE);
}

TEST(HostileInput, DeepKeyBindingsFallBackToDefaults) {
    testing_support::TempDir dir;
    const auto file = dir.path() / "keys.json";
    testing_support::put(file, R"({"version": 1, "turn_left": ["x"], "foot_left": )" + repeat("[", 20000) +
                                   repeat("]", 20000) + "}");
    // The file binds turn_left to x in a valid entry ahead of the deep one, yet the answer is the
    // default key, left. No part of a refused file is kept.
    EXPECT_EQ(KeyMap::load(file, false).keys_for("turn_left"), std::vector<std::string>{"left"});
}

// Levels for these tests are written into a data tree of their own. The test framework builds a
// new fixture for each test, so a level written by one is not there for the next.
class HostileLevel : public ::testing::Test {
protected:
    // The room has no Player object. A test that wants the level to load has to add one.
    Map room() const {
        Map map(400, 400);
        return map;
    }
    simtest::GameTree tree;
};

TEST_F(HostileLevel, AMapWithoutAPlayerIsRefusedAtLoad) {
    Map map = room();
    map.agent("Collectible", "beacon", {0, 100}, {{"active", "true"}});
    tree.level("lonely", map);
    // The playlist is there and empty, which leaves the missing player as the reason to refuse the
    // level.
    tree.playlist("lonely", {});
    // The simulator loads the level in its constructor, so building one is enough to meet the
    // error. The whole text is compared here, not a part of it.
    EXPECT_EQ(error_of([&] { Sim sim("lonely", 1, tree.str()); }),
              "lonely: no Player object; the level has nowhere to start");
}

TEST_F(HostileLevel, ALevelNameFromLevelDataStaysInTheData) {
    // A playlist named x does exist, so a lookup that simply dropped the leading dots would find
    // one. The name has to be refused as it stands.
    tree.playlist("x", {});
    EXPECT_EQ(error_of([&] { Sim sim("../x", 1, tree.str()); }), "level ../x: '../x' is not a playlist name");
}

TEST_F(HostileLevel, PlaylistErrorsNameTheLevelAndTheFile) {
    Map map = room();
    map.player({0, 0});
    tree.level("bad", map);
    const auto file = tree.root / "meta" / "S3DPlayListModel" / "bad.S3DPlayListModel#0.sexp";
    testing_support::put(file, "(playlist (sound (gain 2x) (bundle (name s))))");
    // The error carries two layers: the level's name in front, then the parser's own message with
    // the file. The gain 2x starts with a number and is refused all the same, as the whole text
    // has to convert.
    EXPECT_EQ(error_of([&] { Sim sim("bad", 1, tree.str()); }),
              "level bad: 'bad.S3DPlayListModel#0.sexp': could not convert string to float: '2x'");
}

// Sound files the game's decoder refuses make the game refuse the level when
// it loads it: the simulator fails the level and the checker names the file;
// a file that decodes to nothing only warns, as the game plays it.
TEST_F(HostileLevel, SoundsTheGameCannotPlayFailTheLevel) {
    // Encoded once per build folder, like the audio tests' sounds.
    const auto made =
        testing_support::sounds_made_once("hostile_sounds_1", "quorrel_hostile_", [](const auto& to) {
            // One second of a plain tone in AAC. The path is quoted for the shell, as a temporary
            // folder may have spaces in its name.
            const std::string encode =
                "ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=1 -c:a aac '" +
                (to / "whole.m4a").string() + "'";
            // A failed assertion here leaves only the lambda, not the test, so the check for an
            // empty path below is what stops the test itself.
            ASSERT_EQ(std::system(encode.c_str()), 0) << encode;
        });
    ASSERT_FALSE(made.empty());
    // The cases cut their pieces from this copy in memory, so the folder can go before they run.
    const std::string whole = testing_support::slurp(made / "whole.m4a");
    std::filesystem::remove_all(made);
    // The generator is seeded with a fixed number and its sequence is set by the C++ standard, so
    // the random bytes are the same on every run and platform.
    std::mt19937 noise(20);
    std::string random_bytes(4000, '\0');
    for (char& c : random_bytes) c = static_cast<char>(noise() & 0xff);

    struct Case {
        const char* name;
        std::string file;  // a .wav is written without samples; anything else holds `bytes`
        std::string bytes;
        bool refused;  // the game refuses the level
    };
    const std::vector<Case> cases{
        {"random bytes named .m4a", "bad.m4a", random_bytes, true},
        {"an MP4 cut off inside its sample data", "bad.m4a", whole.substr(0, whole.size() / 2), true},
        {"an MP4 cut off inside its first box", "bad.m4a", whole.substr(0, 20), true},
        {"an empty file", "bad.m4a", "", true},
        {"a WAV that holds no samples", "bad.wav", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A tree for each case, apart from the fixture's own, so that no sound of an earlier case
        // lies beside the current one.
        simtest::GameTree game;
        Map map = room();
        map.player({0, 0});
        game.level("noisy", map);
        const auto sound = game.root / "quorrel_sounds" / "effects" / c.file;
        // As the simulator and the checker name it: the playlist's folder
        // joined to the data root as text, and as a path (Windows tells them
        // apart by the slash after the root).
        const std::string named = game.str() + "/quorrel_sounds/effects/" + c.file;
        const std::string checked = (game.root / ("quorrel_sounds/effects/" + c.file)).string();
        // A WAV without samples still has its header, which makes it a different case from the
        // empty file: that one has nothing to decode and is refused.
        if (c.file.ends_with(".wav"))
            testing_support::write_wav(sound, 1, 22050, {});
        else
            testing_support::put(sound, c.bytes);
        // The playlist gives folder, name and extension separately, and together they must lead to
        // the file just written: bad.m4a is declared as the name bad with the extension m4a.
        const std::string extension = c.file.substr(c.file.find('.') + 1);
        testing_support::put(game.root / "meta" / "S3DPlayListModel" / "noisy.S3DPlayListModel#0.sexp",
                             "(playlist (name noisy) (sound (bundle (path quorrel_sounds/effects) (name bad) "
                             "(extension " +
                                 extension + "))))");

        const std::string error = error_of([&] { Sim sim("noisy", 1, game.str()); });
        // The checker reads the same tree but collects its findings in a list, where the simulator
        // throws.
        const auto problems = check_levels(game.str(), {"noisy"}).problems;
        const auto said = [&](const std::string& part) {
            return std::any_of(problems.begin(), problems.end(),
                               [&](const std::string& p) { return p.find(part) != std::string::npos; });
        };
        if (c.refused) {
            // Searching backwards from position 0 can match only at the start, so this asks
            // whether the error begins with the text. The decoder's own reason comes after it and
            // is left open.
            EXPECT_EQ(error.rfind("level noisy: the game would refuse the level, as it cannot play the sound "
                                  "'bad' (Cannot decode '" +
                                      named + "': ",
                                  0),
                      0u)
                << error;
            EXPECT_TRUE(
                said("the game cannot play 'bad', so it refuses noisy (Cannot decode '" + checked + "'"))
                << ::testing::PrintToString(problems);
        } else {
            EXPECT_EQ(error, "(no error)");
            // Built a second time because the simulator above lived only inside error_of, and its
            // warnings are needed now.
            Sim sim("noisy", 1, game.str());
            const auto warnings = sim.warnings();
            // Compares whole warnings and wants exactly one, so a missing warning fails as well as
            // a repeated one.
            EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                                 "the sound 'bad' (" + named +
                                     ") holds no sound at all, so it ends as soon as it starts"),
                      1)
                << ::testing::PrintToString(warnings);
            // The checker lists the silent file as a problem although the level loads.
            EXPECT_TRUE(
                said("'bad' is declared, but its file quorrel_sounds/effects/bad.wav holds no sound at all"))
                << ::testing::PrintToString(problems);
        }
    }
}

// Triggers that set each other off: the bus cuts the chain each step, the
// level says so once, and the simulator's record stops growing.
TEST_F(HostileLevel, SelfFeedingTriggersAreReportedOnceAndStayBounded) {
    // The triggers of agent a and of agent b. An empty set leaves that agent in the level with
    // nothing to answer.
    struct Case {
        const char* name;
        Map::Props first;
        Map::Props second;
    };
    // Where both agents answer a load with another load, the messages multiply: one becomes two,
    // then four, then eight. The other cases keep a chain going without such growth, or with a
    // single agent.
    const std::vector<Case> cases{
        {"an agent loading itself", {{"OnLoad", "LevelInited"}}, {}},
        {"two agents loading twice", {{"OnLoad", "LevelInited"}}, {{"OnLoad", "LevelInited"}}},
        {"delayed loads doubling",
         {{"OnLoad", "LevelInited:afterDelay=0.01"}},
         {{"OnLoad", "LevelInited:afterDelay=0.01"}}},
        {"agents activating each other",
         {{"active", "true"}, {"OnActivate", "ActivateAgentWithName:name=b|DeactivateAgentWithName:name=a"}},
         {{"active", "false"},
          {"OnActivate", "ActivateAgentWithName:name=a|DeactivateAgentWithName:name=b"}}},
        {"an agent putting itself to sleep and waking itself",
         {{"active", "true"},
          {"OnLoad", "DeactivateAgentWithName:name=a"},
          {"OnActivate", "DeactivateAgentWithName:name=a"},
          {"OnDeactivate", "ActivateAgentWithName:name=a"}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Map map = room();
        map.player({0, -100});
        // The names a and b have to stay as they are, since the triggers above address the agents
        // by them.
        map.agent("Sound", "a", {0, 100}, c.first);
        map.agent("Sound", "b", {0, 150}, c.second);
        tree.level("storm", map);
        tree.playlist("storm", {});
        // The capture starts before the simulator is built, so that a report printed while the
        // level loads is counted too.
        testing::internal::CaptureStderr();
        Sim sim("storm", 1, tree.str());
        // A second of game time at most: the loop fills the record long before.
        for (int k = 0; k < 100 && sim.messages_dropped() == 0; ++k) sim.step();
        // Reading the captured text also ends the capture. It comes before the assertions, which
        // could leave the test with the error stream still held back.
        const std::string said = testing::internal::GetCapturedStderr();
        // The checks after this one read the text inside, so an unset report has to stop the test
        // here.
        ASSERT_TRUE(sim.level().trigger_loop.has_value());
        EXPECT_NE(sim.level().trigger_loop->find("storm: the level's triggers set each other off"),
                  std::string::npos);
        // Once, however long the loop goes on.
        EXPECT_EQ(said, "quorrel: " + *sim.level().trigger_loop + "\n");
        // The simulator's warnings carry it once too, without the level's name twice.
        const auto warnings = sim.warnings();
        // Cuts off the seven characters of "storm: ", because the simulator's warning carries the
        // text without them.
        const std::string loop = sim.level().trigger_loop->substr(std::string("storm: ").size());
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), loop), 1)
            << ::testing::PrintToString(warnings);
        // The two checks belong together: dropped messages prove that the record was filled,
        // without which a short record would meet the limit for no reason.
        EXPECT_LE(sim.messages().size(), Sim::MAX_RECORDED);
        EXPECT_GT(sim.messages_dropped(), 0u);
    }
}

TEST(HostileInput, TheSimulatorReadsOnlyPlainInputFiles) {
    testing_support::TempDir dir;
    // The folder itself is the first input, and the only one on Windows.
    std::vector<std::string> inputs{dir.path().string()};
#ifndef _WIN32
    // A device without end and a pipe nobody writes to.
    const auto fifo = dir.path() / "fifo";
    // Opening a pipe to read normally waits for a writer, and none ever comes here. The kind of
    // file has to be found out before it is opened, or the test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    inputs.push_back("/dev/zero");
    inputs.push_back(fifo.string());
#endif
    for (const std::string& input : inputs) {
        std::vector<ScriptCommand> script;
        SimToolOptions o;
        o.input = input;
        std::ostringstream err;
        EXPECT_FALSE(read_input_script(o, script, err)) << input;
        // The full message is compared, so it must name the input as it was given.
        EXPECT_EQ(err.str(), "quorrel-sim: the input file " + input + " is not a plain file\n");
    }
}

}  // namespace
}  // namespace quorrel
