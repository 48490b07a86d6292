/*
 * Checks how key and pad bindings are loaded from, defaulted into and saved to a JSON file,
 * through one set of tests built once per map type. A test usually puts chosen bytes at the
 * fixture's path, loads them, then looks both at the map in memory and at what is left on disk.
 * Three outcomes are kept apart: a current file is merged over the defaults, a stale one is
 * overwritten with defaults and flagged by was_reset(), and an unusable one yields defaults but
 * stays on disk until a save. Expected bindings come from a default-constructed map, so the tests
 * need not know either type's own names.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "input/key_map.h"
#include "input/pad_map.h"
#include "support/temp_dir.h"

namespace quorrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::put;
using testing_support::slurp;
using testing_support::TempDir;
using Names = std::vector<std::string>;

// The load rules are one algorithm shared by both binding files; every case
// runs against both so neither can drift from it.
template <class Map>
class BindingFileTest : public ::testing::Test {
protected:
    // Must be declared before file, whose initialiser calls dir.path(); members are initialised in
    // declaration order.
    TempDir dir;
    // The config folder does not exist at first, so a load that writes defaults has to create it
    // too.
    fs::path file = dir.path() / "config" / "bindings.json";

    Map load(bool write_default = true) { return Map::load(file, write_default); }
    static Map defaults() { return Map(); }
};

using Maps = ::testing::Types<KeyMap, PadMap>;
TYPED_TEST_SUITE(BindingFileTest, Maps);

// The base class depends on the template parameter, so its members are found only through this->,
// here and in every test below.
TYPED_TEST(BindingFileTest, MissingFileGivesDefaultsAndLeavesThemForThePlayer) {
    TypeParam map = this->load();
    EXPECT_EQ(map.bindings(), this->defaults().bindings());
    EXPECT_FALSE(map.was_reset());
    // Fatal on a mismatch, because the rest of the test reads the file at this path.
    ASSERT_EQ(map.path(), this->file);

    const std::string text = slurp(this->file);
    // rfind with position 0 can match only at the start, making this a prefix test. The raw text
    // is checked because json::parse sorts members by name and would hide the order in which they
    // were written.
    EXPECT_EQ(text.rfind("{\n  \"_version\": 1,\n  \"", 0), 0u) << text;
    const json stored = json::parse(text);
    std::vector<std::string> members;
    for (const auto& [name, value] : stored.items()) members.push_back(name);
    // Sorted order, with "_version" first because an underscore comes before the lower-case
    // letters: 19 actions and the version.
    EXPECT_EQ(members, (Names{"_version",  "cancel",     "confirm",         "foot_left",     "foot_right",
                              "help",      "menu_down",  "menu_left",       "menu_right",    "menu_up",
                              "mute",      "pause",      "previous_speech", "repeat_speech", "skip",
                              "turn_left", "turn_right", "volume_down",     "volume_up",     "where_am_i"}));
    // Reading the written file back gives the same map.
    EXPECT_EQ(TypeParam::load(this->file).bindings(), map.bindings());
}

TYPED_TEST(BindingFileTest, MissingFileIsNotWrittenWhenNotAsked) {
    TypeParam map = this->load(/*write_default=*/false);
    EXPECT_EQ(map.bindings(), this->defaults().bindings());
    EXPECT_FALSE(fs::exists(this->file));
}

TYPED_TEST(BindingFileTest, CurrentFileOverridesDefaultsInLowerCase) {
    struct Case {
        const char* name;
        std::string version;  // JSON text of "_version"
    };
    // Every way of writing a version that reads as 1.
    const Case cases[] = {{"integer", "1"},
                          {"fraction truncated", "1.75"},
                          {"digit text", "\"1\""},
                          {"padded digit text", "\" 01 \""},
                          {"true", "true"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One file mixes four cases: a proper list, a bare string where a list belongs, an action
        // with no default, and an empty list.
        const std::string bytes = "{\"_version\": " + c.version +
                                  ", \"foot_left\": [\"Q\", \"KeyPad Enter\"], \"foot_right\": \"X\","
                                  " \"dance\": [\"Z\"], \"skip\": []}";
        put(this->file, bytes);
        TypeParam map = this->load();
        EXPECT_FALSE(map.was_reset());
        EXPECT_EQ(map.names_for(Action::FOOT_LEFT), (Names{"q", "keypad enter"}));
        // Not a list: the action keeps its default.
        EXPECT_EQ(map.names_for("foot_right"), this->defaults().names_for("foot_right"));
        // An empty list unbinds; an unknown action is kept.
        EXPECT_EQ(map.names_for(Action::SKIP), Names{});
        EXPECT_EQ(map.names_for("dance"), Names{"z"});
        // The reverse lookup has to know actions that came only from the file. The expected result
        // also relies on no default using "z".
        EXPECT_EQ(map.actions_for("z"), Names{"dance"});
        // Actions the file does not mention keep their defaults.
        EXPECT_EQ(map.names_for(Action::PAUSE), this->defaults().names_for(Action::PAUSE));
        // Loading reads; it never rewrites what the player wrote.
        EXPECT_EQ(slurp(this->file), bytes);
    }
}

TYPED_TEST(BindingFileTest, FileFromBeforeTheHelpKeysGivesThemTheirDefaults) {
    // What an older build wrote: every action it knew, and none of the ones
    // added since.
    json old = json::object();
    old["_version"] = 1;
    const Names added = {"repeat_speech", "previous_speech", "where_am_i", "help", "mute"};
    const TypeParam defaults = this->defaults();
    for (const auto& [action, names] : defaults.bindings()) {
        // Names are copied from the defaults so that the file is valid for whichever map type is
        // under test.
        if (std::find(added.begin(), added.end(), action) == added.end()) old[action] = names;
    }
    // 19 actions less the five in added, plus "_version", makes 15. A new default action breaks
    // this count until it is listed in added.
    ASSERT_EQ(old.size(), 15u);
    old["foot_left"] = Names{"q"};
    put(this->file, old.dump());
    const TypeParam map = this->load();
    EXPECT_FALSE(map.was_reset());
    EXPECT_EQ(map.names_for(Action::FOOT_LEFT), Names{"q"});
    for (const std::string& action : added) {
        const Names names = defaults.names_for(action);
        // Fatal, since front() on an empty list below would be undefined.
        ASSERT_FALSE(names.empty()) << action;
        EXPECT_EQ(map.names_for(action), names) << action;
        EXPECT_EQ(map.actions_for(names.front()), Names{action}) << action;
    }
}

TYPED_TEST(BindingFileTest, ListItemsOfOtherTypes) {
    // Strings and numbers become names, so 5 gives "5" and 2.5 gives "2.5"; null, booleans,
    // objects and nested lists are dropped without spoiling the rest of the list.
    put(this->file, R"({"_version": 1, "foot_left": ["Q", 5, null, true, {"k": "w"}, ["e"], 2.5]})");
    EXPECT_EQ(this->load().names_for(Action::FOOT_LEFT), (Names{"q", "5", "2.5"}));
}

TYPED_TEST(BindingFileTest, StaleVersionIsReplacedByDefaults) {
    // Each reads as a version other than 1: 0.5 truncates to 0, and null and empty text count as
    // stale, not as unreadable. The last value is 2^64 + 1, which would pass as 1 if it wrapped in
    // 64 bits.
    const char* const versions[] = {"0",     "2",
                                    "0.5",   "-1",
                                    "false", "null",
                                    "\"\"",  "\"0\"",
                                    "\"2\"", "\"100000000000000000000001\"",
                                    "1e300", "18446744073709551617"};
    for (const char* version : versions) {
        SCOPED_TRACE(version);
        put(this->file, std::string("{\"_version\": ") + version + ", \"foot_left\": [\"q\"]}");
        TypeParam map = this->load();
        EXPECT_TRUE(map.was_reset());
        EXPECT_EQ(map.bindings(), this->defaults().bindings());
        const json stored = json::parse(slurp(this->file));
        EXPECT_EQ(stored.at("_version"), 1);
        EXPECT_EQ(stored.at("foot_left"), json(this->defaults().names_for(Action::FOOT_LEFT)));
    }
    SCOPED_TRACE("no version at all");
    put(this->file, R"({"foot_left": ["q"]})");
    EXPECT_TRUE(this->load().was_reset());
    EXPECT_EQ(json::parse(slurp(this->file)).at("_version"), 1);
}

TYPED_TEST(BindingFileTest, UnreadableFileGivesDefaultsAndIsLeftAlone) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The padding alone is as long as the limit, so the whole file exceeds it. Its JSON and
    // version are otherwise good, leaving size as the sole reason to reject it.
    const std::string huge = "{\"_version\": 1, \"foot_left\": [\"q\"], \"pad\": \"" +
                             std::string(MAX_BINDING_FILE_BYTES, 'x') + "\"}";
    const Case cases[] = {
        {"broken JSON", R"({"_version": 1, "foot_left": ["q")"},
        {"a list", R"([{"_version": 1}])"},
        {"a number", "1"},
        {"empty", ""},
        {"invalid UTF-8", "{\"_version\": 1, \"foot_left\": [\"q\xff\xfe\"]}"},
        {"version is words", R"({"_version": "one", "foot_left": ["q"]})"},
        {"version is a list", R"({"_version": [1], "foot_left": ["q"]})"},
        {"version is an object", R"({"_version": {}, "foot_left": ["q"]})"},
        {"too large to read", huge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(this->file, c.bytes);
        TypeParam map = this->load();
        // False even though defaults are in use: was_reset() reports a stale file that was
        // replaced, not one that could not be used.
        EXPECT_FALSE(map.was_reset());
        EXPECT_EQ(map.bindings(), this->defaults().bindings());
        EXPECT_EQ(slurp(this->file), c.bytes);
    }
}

TYPED_TEST(BindingFileTest, TheSaveThatReplacesAFileItCouldNotUseKeepsItAside) {
    const std::string too_large =
        "{\"_version\": 1, \"pad\": \"" + std::string(MAX_BINDING_FILE_BYTES, 'x') + "\"}";
    // The first text is broken by its trailing comma.
    for (const std::string& bytes : {std::string(R"({"_version": 1, "foot_left": ["q"],})"),
                                     std::string(R"({"_version": "one"})"), too_large}) {
        // Shortened so that a failure does not print the oversized text.
        SCOPED_TRACE(bytes.substr(0, 40));
        // Removes the previous case's ".damaged" copy, so each case starts with that name free.
        fs::remove_all(this->dir.path() / "config");
        put(this->file, bytes);
        TypeParam map = this->load();
        EXPECT_TRUE(map.damaged());
        map.bind(Action::FOOT_LEFT, {"z"});
        map.save();
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts on failure, and one
        // is larger than the size limit.
        EXPECT_TRUE(slurp(this->file.string() + ".damaged") == bytes);
        EXPECT_EQ(TypeParam::load(this->file).names_for(Action::FOOT_LEFT), (Names{"z"}));
    }
    // The loop's last save left a usable file here, with that case's ".damaged" copy still beside
    // it. A needless second copy would therefore be looked for under the "-2" name.
    TypeParam good = this->load();
    EXPECT_FALSE(good.damaged());
    good.save();
    EXPECT_FALSE(fs::exists(this->file.string() + ".damaged-2"));
}

TYPED_TEST(BindingFileTest, FolderInPlaceOfTheFile) {
    fs::create_directories(this->file);
    TypeParam map = this->load();
    EXPECT_EQ(map.bindings(), this->defaults().bindings());
    EXPECT_TRUE(fs::is_directory(this->file));
}

#ifndef _WIN32
// A pipe would block the start until someone wrote to it, and a link to a
// device without end would be read until memory ran out.
TYPED_TEST(BindingFileTest, PipesAndDevicesAreNotRead) {
    fs::create_directories(this->file.parent_path());
    // Fatal, because with no pipe in place the load would return defaults for a missing file and
    // the test would prove nothing.
    ASSERT_EQ(::mkfifo(this->file.c_str(), 0600), 0);
    EXPECT_EQ(this->load().bindings(), this->defaults().bindings());
    // symlink_status looks at the entry without opening it, and shows that the load did not put a
    // default file in the pipe's place.
    EXPECT_EQ(fs::symlink_status(this->file).type(), fs::file_type::fifo);
    fs::remove(this->file);
    fs::create_symlink("/dev/zero", this->file);
    EXPECT_EQ(this->load().bindings(), this->defaults().bindings());
    EXPECT_TRUE(fs::is_symlink(this->file));
}
#endif

TYPED_TEST(BindingFileTest, UnwritableFolderNeverStopsTheLoad) {
    // A file where the folder should be: nothing can be created under it.
    put(this->dir.path() / "blocked", "");
    const fs::path blocked = this->dir.path() / "blocked" / "bindings.json";
    // The load tries to write the defaults, fails, and still returns a usable map.
    TypeParam map = TypeParam::load(blocked);
    EXPECT_EQ(map.bindings(), this->defaults().bindings());
    // But an explicit save reports the failure to its caller.
    EXPECT_THROW(map.save(), std::exception);
}

TYPED_TEST(BindingFileTest, SaveAndReset) {
    TypeParam map = this->load();
    map.bind("foot_left", {"Q", "E"});
    EXPECT_EQ(map.save(), this->file);
    // Loaded afresh, so the names checked next come from the file and not from the map that was
    // bound.
    TypeParam again = this->load();
    EXPECT_EQ(again.names_for(Action::FOOT_LEFT), (Names{"q", "e"}));

    const fs::path elsewhere = this->dir.path() / "other.json";
    EXPECT_EQ(again.save(elsewhere), elsewhere);
    EXPECT_EQ(TypeParam::load(elsewhere).names_for(Action::FOOT_LEFT), (Names{"q", "e"}));

    again.reset();
    EXPECT_EQ(again.bindings(), this->defaults().bindings());
    // Reset is in memory only; the settings menu saves afterwards.
    EXPECT_EQ(this->load().names_for(Action::FOOT_LEFT), (Names{"q", "e"}));
}

TYPED_TEST(BindingFileTest, InterruptedSaveLeavesTheOldFile) {
    TypeParam map = this->load();
    const std::string before = slurp(this->file);
    map.bind("foot_left", {"q"});
    // Returning false from the hook stops the save at that step, and save() then throws
    // WriteStopped. The target must still hold the defaults written by the first load, so new text
    // may not reach it before the temporary file is complete.
    map.set_write_hook([](WriteStep step) { return step != WriteStep::temp_half_written; });
    EXPECT_THROW(map.save(), WriteStopped);
    EXPECT_EQ(slurp(this->file), before);
}

}  // namespace
}  // namespace quorrel
