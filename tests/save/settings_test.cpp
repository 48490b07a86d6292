/*
 * Tests how the player's settings are loaded, normalised, changed and saved as a JSON file. Most
 * tests put a text on disk, build a Settings from it, change something, and then check both the
 * object and the file, often through a second Settings that can know only what was written.
 * Loading an existing file leaves its bytes alone, while a change normally saves the full set of
 * known keys at once. Damaged files, folders that cannot be written and saves cut short must
 * neither throw nor leave half a file.
 */
#include "save/settings.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/temp_dir.h"

namespace quorrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using testing_support::put;
using testing_support::slurp;
using testing_support::TempDir;

// Compared byte for byte with the file of a first run, so layout counts too: nlohmann::json sorts
// object keys, so a new setting belongs at its alphabetical place here.
const char* const DEFAULT_FILE =
    "{\n"
    "  \"atmosphereVolumeDecibels\": 0.0,\n"
    "  \"audioLatency\": \"normal\",\n"
    "  \"checkUpdates\": true,\n"
    "  \"effectsVolumeDecibels\": 0.0,\n"
    "  \"interfaceVolumeDecibels\": 0.0,\n"
    "  \"lastVersion\": \"\",\n"
    "  \"narrationVolumeDecibels\": 0.0,\n"
    "  \"pcInstructions\": true,\n"
    "  \"spokenCues\": false,\n"
    "  \"turnRateDegreesPerSecond\": 120.0\n"
    "}\n";

// The same defaults as values, for tests that alter one key and compare without regard to layout.
const json DEFAULT_VALUES = json::parse(DEFAULT_FILE);

class SettingsTest : public ::testing::Test {
protected:
    TempDir dir;
    // The config folder does not exist yet, so a first run has to create it as well. dir must stay
    // declared above, because this path is built from it.
    fs::path file = dir.path() / "config" / "settings.json";

    void expect_defaults(const Settings& s) {
        EXPECT_EQ(s.turn_rate(), 120.0);
        EXPECT_TRUE(s.pc_instructions());
        EXPECT_TRUE(s.check_updates());
        EXPECT_EQ(s.last_version(), "");
        EXPECT_FALSE(s.spoken_cues());
        for (std::string_view key : Settings::VOLUMES) EXPECT_EQ(s.volume_db(key), 0.0) << key;
    }
};

TEST_F(SettingsTest, FirstRunWritesTheDefaultsWhereThePlayerCanFindThem) {
    Settings s(file);
    expect_defaults(s);
    EXPECT_EQ(slurp(file), DEFAULT_FILE);
}

TEST_F(SettingsTest, StoredValuesAreNormalisedInMemoryButNotWrittenBack) {
    // stored is raw JSON text pasted into the file, so a string value carries its own escaped
    // quotes; expected is what get returns after normalising.
    struct Row {
        const char* key;
        const char* stored;
        json expected;
    };
    // Numbers are held to their range (turn rate 30 to 400, volumes -40 to 0), so 1000 becomes 400
    // and -5 becomes 30. Text holding a number is read, with spaces around it ignored, and what
    // gives no usable number falls back to the default. Switches differ: null or an unknown word
    // such as "nope" gives false, even where the default is true. The words for true are matched
    // in any case, but "LOW" is not accepted as a latency.
    const std::vector<Row> rows = {
        {"turnRateDegreesPerSecond", "1000", 400.0},
        {"turnRateDegreesPerSecond", "-5", 30.0},
        {"turnRateDegreesPerSecond", "\"fast\"", 120.0},
        {"turnRateDegreesPerSecond", "\"150\"", 150.0},
        {"turnRateDegreesPerSecond", "\" 45.5 \"", 45.5},
        {"turnRateDegreesPerSecond", "\"nan\"", 120.0},
        {"turnRateDegreesPerSecond", "200", 200.0},
        {"turnRateDegreesPerSecond", "null", 120.0},
        {"turnRateDegreesPerSecond", "true", 120.0},
        {"turnRateDegreesPerSecond", "[90]", 120.0},
        {"pcInstructions", "\"off\"", false},
        {"pcInstructions", "\"yes\"", true},
        {"pcInstructions", "\"YeS\"", true},
        {"pcInstructions", "\"On\"", true},
        {"pcInstructions", "1", true},
        {"pcInstructions", "\"1\"", true},
        {"pcInstructions", "0", false},
        {"pcInstructions", "null", false},
        {"pcInstructions", "false", false},
        {"checkUpdates", "\"nope\"", false},
        {"checkUpdates", "\"TRUE\"", true},
        {"lastVersion", "null", ""},
        {"lastVersion", "\"1.4.0\"", "1.4.0"},
        {"lastVersion", "7", "7"},
        {"narrationVolumeDecibels", "-6", -6.0},
        {"effectsVolumeDecibels", "3", 0.0},
        {"atmosphereVolumeDecibels", "-100", -40.0},
        {"interfaceVolumeDecibels", "\"-12.5\"", -12.5},
        {"interfaceVolumeDecibels", "\"loud\"", 0.0},
        {"narrationVolumeDecibels", "null", 0.0},
        {"spokenCues", "\"yes\"", true},
        {"spokenCues", "0", false},
        {"audioLatency", "\"low\"", "low"},
        {"audioLatency", "\"normal\"", "normal"},
        {"audioLatency", "\"LOW\"", "normal"},
        {"audioLatency", "\"lowest\"", "normal"},
        {"audioLatency", "0", "normal"},
        {"audioLatency", "null", "normal"},
    };
    for (const Row& r : rows) {
        const std::string text = std::string("{\"") + r.key + "\": " + r.stored + "}";
        put(file, text);
        Settings s(file);
        EXPECT_EQ(s.get(r.key), r.expected) << r.key << " stored as " << r.stored;
        EXPECT_EQ(slurp(file), text) << "loading must not rewrite the file";
    }
}

// The latency is read when the sound card opens; an older file without
// it reads as normal.
TEST_F(SettingsTest, TheAudioLatencyIsNormalUntilChangedAndThenKept) {
    put(file, "{\"turnRateDegreesPerSecond\": 90}");
    Settings s(file);
    EXPECT_FALSE(s.low_latency());
    s.set_low_latency(true);
    // A second Settings reads the file afresh, which shows that the setter saved without a call to
    // save.
    EXPECT_TRUE(Settings(file).low_latency());
    EXPECT_NE(slurp(file).find("\"audioLatency\": \"low\""), std::string::npos) << slurp(file);
    s.set_low_latency(false);
    EXPECT_FALSE(Settings(file).low_latency());
}

TEST_F(SettingsTest, KeysAreReadIndependently) {
    put(file, "{\"checkUpdates\": \"no\", \"turnRateDegreesPerSecond\": 90, \"lastVersion\": \"2.0.1\"}");
    Settings s(file);
    EXPECT_EQ(s.turn_rate(), 90.0);
    EXPECT_FALSE(s.check_updates());
    EXPECT_TRUE(s.pc_instructions()) << "a key the file lacks keeps its default";
    EXPECT_EQ(s.last_version(), "2.0.1");
}

TEST_F(SettingsTest, UnusableFileGivesDefaultsAndIsLeftAloneUntilTheFirstChange) {
    // The last two are valid JSON but not an object, and count as just as unusable as broken text.
    for (const char* content : {"turnRate = 200", "{\"turnRateDegreesPerSecond\": 200", "",
                                "[{\"turnRateDegreesPerSecond\": 200}]", "200"}) {
        put(file, content);
        Settings s(file);
        expect_defaults(s);
        EXPECT_EQ(slurp(file), content);

        // toggle returns the new value: the default true becomes false. This first change replaces
        // the unusable text with a full set of keys.
        EXPECT_FALSE(s.toggle("pcInstructions"));
        json written = json::parse(slurp(file));
        json expected = DEFAULT_VALUES;
        expected["pcInstructions"] = false;
        EXPECT_EQ(written, expected) << content;
    }
}

// One trailing comma in a hand-edited file must not cost the player their
// settings: the start's note of the version waits, the file stays as it is
// until they change a setting, and that change keeps the old file aside.
TEST_F(SettingsTest, ADamagedFileIsLeftUntilThePlayerChangesASettingAndThenKeptAside) {
    const std::string edited = "{\"checkUpdates\": false, \"turnRateDegreesPerSecond\": 200,}";
    put(file, edited);
    Settings s(file);
    EXPECT_TRUE(s.damaged());
    expect_defaults(s);
    // The version is noted by the program, not chosen by the player, so on a damaged file it stays
    // in memory and must not trigger the overwrite.
    s.set_last_version("2.1.0");
    EXPECT_EQ(s.last_version(), "2.1.0");
    EXPECT_EQ(slurp(file), edited);
    EXPECT_FALSE(fs::exists(file.string() + ".damaged"));

    // A player's change does save: the old text moves to the .damaged copy, and the new file also
    // carries the version that was waiting.
    s.set_turn_rate(90.0);
    EXPECT_EQ(slurp(file.string() + ".damaged"), edited);
    const Settings again(file);
    EXPECT_FALSE(again.damaged());
    EXPECT_EQ(again.turn_rate(), 90.0);
    EXPECT_EQ(again.last_version(), "2.1.0") << "the version went in with the change";

    // A good file takes the version at once and is never kept aside.
    Settings good(file);
    good.set_last_version("2.2.0");
    EXPECT_EQ(Settings(file).last_version(), "2.2.0");
    good.set_turn_rate(100.0);
    // The .damaged copy from above is still there, so another one would need a different name.
    EXPECT_FALSE(fs::exists(file.string() + ".damaged-2"));
}

TEST_F(SettingsTest, UnreadableFileGivesDefaultsAndIsLeftAlone) {
    // Puts a folder with something in it where the file should be, so it can neither be read as a
    // file nor replaced by one. The later change then lives only in memory.
    fs::create_directories(file / "inside");
    Settings s(file);
    expect_defaults(s);
    EXPECT_TRUE(fs::is_directory(file / "inside"));
    EXPECT_NO_THROW(s.set_turn_rate(200.0));
    EXPECT_EQ(s.turn_rate(), 200.0);
}

TEST_F(SettingsTest, UnknownKeysLastOnlyUntilTheNextChange) {
    put(file, "{\"turnRateDegreesPerSecond\": 200, \"volume\": 3}");
    Settings s(file);
    // The unknown key is dropped on loading, but the file keeps it until a change writes the known
    // keys over it.
    EXPECT_EQ(s.values().size(), Settings::KEYS.size());
    EXPECT_TRUE(json::parse(slurp(file)).contains("volume"));
    EXPECT_EQ(s.adjust("turnRateDegreesPerSecond", 10.0), 210.0);
    const json written = json::parse(slurp(file));
    EXPECT_FALSE(written.contains("volume"));
    EXPECT_EQ(written.size(), Settings::KEYS.size());
    EXPECT_EQ(written["turnRateDegreesPerSecond"], 210.0);
}

TEST_F(SettingsTest, AdjustingTheTurnRateStopsAtItsLimitsAndSaves) {
    Settings s(file);
    s.set_turn_rate(390.0);
    // 390 + 15 would be 405, so the result is the limit, and a further step up stays there.
    EXPECT_EQ(s.adjust("turnRateDegreesPerSecond", 15.0), 400.0);
    EXPECT_EQ(s.adjust("turnRateDegreesPerSecond", 15.0), 400.0);
    EXPECT_EQ(Settings(file).turn_rate(), 400.0);
    EXPECT_EQ(s.adjust("turnRateDegreesPerSecond", -1000.0), 30.0);
    EXPECT_EQ(Settings(file).turn_rate(), 30.0);
}

TEST_F(SettingsTest, StepsComeBackToTheDefaultsFromTheLimits) {
    Settings s(file);
    s.set_turn_rate(395.0);  // hand-edited, off the steps
    EXPECT_EQ(s.adjust("turnRateDegreesPerSecond", 15.0), 400.0);
    double rate = 400.0;
    // Steps are counted from the default, not from the current value. The first goes from 400 to
    // 390, which is 120 + 18 * 15, and 18 more reach 120, hence 19. Plain subtraction would pass
    // from 130 to 115 and miss it. The bound of 30 ends the loop if the rate never gets there.
    int steps = 0;
    while (rate > 120.0 && steps < 30) rate = s.adjust("turnRateDegreesPerSecond", -15.0), ++steps;
    EXPECT_EQ(rate, 120.0);
    EXPECT_EQ(steps, 19);

    const std::string_view narration = Settings::NARRATION_VOLUME;
    EXPECT_EQ(s.adjust(narration, 2.0), 0.0) << "0 dB is the top";
    // Twenty steps of 2 dB lead from 0 to exactly the lower limit of -40.
    for (int i = 0; i < 20; ++i) s.adjust(narration, -2.0);
    EXPECT_EQ(s.volume_db(narration), -40.0);
    EXPECT_EQ(s.adjust(narration, -2.0), -40.0);
    // set accepts a value between the steps; the next step up from -5 stops at -4, the nearest
    // multiple of 2 above it, rather than at -3.
    s.set(narration, -5.0);
    EXPECT_EQ(s.adjust(narration, 2.0), -4.0) << "back on the steps";
    EXPECT_EQ(s.adjust(narration, 2.0), -2.0);
    EXPECT_EQ(s.adjust(narration, 2.0), 0.0);
    EXPECT_EQ(Settings(file).volume_db(narration), 0.0);
    EXPECT_THROW(s.volume_db("turnRateDegreesPerSecond"), std::invalid_argument);
}

TEST_F(SettingsTest, AFileFromBeforeTheVolumesReadsThemAsZeroDecibels) {
    put(file,
        "{\"checkUpdates\": false, \"lastVersion\": \"1.0.0\", \"pcInstructions\": true, "
        "\"turnRateDegreesPerSecond\": 150.0}");
    Settings s(file);
    EXPECT_EQ(s.turn_rate(), 150.0);
    for (std::string_view key : Settings::VOLUMES) EXPECT_EQ(s.volume_db(key), 0.0) << key;
    EXPECT_FALSE(s.spoken_cues());
}

TEST_F(SettingsTest, ResetPutsEveryPreferenceBackButKeepsTheLastVersion) {
    Settings s(file);
    s.set_turn_rate(200.0);
    s.toggle("pcInstructions");
    s.toggle("checkUpdates");
    s.toggle("spokenCues");
    for (std::string_view key : Settings::VOLUMES) s.adjust(key, -2.0);
    s.set_last_version("1.2.0");
    s.reset();
    EXPECT_EQ(s.last_version(), "1.2.0");
    // Cleared only because expect_defaults wants an empty version; it is put back below for the
    // comparison with the file.
    s.set_last_version("");
    expect_defaults(s);
    s.set_last_version("1.2.0");
    json expected = DEFAULT_VALUES;
    expected["lastVersion"] = "1.2.0";
    EXPECT_EQ(json::parse(slurp(file)), expected);
}

TEST_F(SettingsTest, ChangesSaveAtOnceUnlessAskedNotTo) {
    Settings s(file);
    // set returns the value as normalised, so the text "off" comes back as false. With save_now
    // false the file keeps its old bytes until save is called.
    EXPECT_EQ(s.set("checkUpdates", "off", /*save_now=*/false), false);
    EXPECT_FALSE(s.check_updates());
    EXPECT_EQ(slurp(file), DEFAULT_FILE);
    s.save();
    EXPECT_FALSE(Settings(file).check_updates());

    EXPECT_TRUE(s.toggle("checkUpdates"));
    s.set_last_version("1.2.0");
    s.set_pc_instructions(false);
    Settings again(file);
    EXPECT_TRUE(again.check_updates());
    EXPECT_EQ(again.last_version(), "1.2.0");
    EXPECT_FALSE(again.pc_instructions());
}

TEST_F(SettingsTest, OnlyKnownKeysCanBeSet) {
    Settings s(file);
    // A wrong key throws before anything is written, as the unchanged file shows at the end.
    // toggle also refuses a key that is not a switch, and adjust one that is not a number.
    EXPECT_THROW(s.set("volume", 3), std::invalid_argument);
    EXPECT_THROW(s.get("volume"), std::invalid_argument);
    EXPECT_THROW(s.toggle("turnRateDegreesPerSecond"), std::invalid_argument);
    EXPECT_THROW(s.adjust("pcInstructions", 1.0), std::invalid_argument);
    EXPECT_EQ(slurp(file), DEFAULT_FILE);
}

TEST_F(SettingsTest, UnwritableFolderKeepsChangesInMemory) {
    // A plain file stands where a parent folder is needed, so the folder cannot be created. Both
    // the first-run write in the constructor and the later change fail without throwing.
    put(dir.path() / "blocker", "a file where the folder should be");
    const fs::path unwritable = dir.path() / "blocker" / "config" / "settings.json";
    Settings s(unwritable);
    expect_defaults(s);
    EXPECT_NO_THROW(s.set_turn_rate(250.0));
    EXPECT_EQ(s.turn_rate(), 250.0);
}

TEST_F(SettingsTest, SaveStoppedAfterAnyStepLeavesAWholeFile) {
    for (WriteStep step : {WriteStep::folder_created, WriteStep::temp_half_written, WriteStep::temp_written,
                           WriteStep::replaced, WriteStep::folder_synced}) {
        SCOPED_TRACE(static_cast<int>(step));
        // Clears what the previous step left, so the constructor writes fresh defaults. That
        // happens before the hook is set, so a whole file with a rate of 120 is on disk when the
        // interrupted save begins.
        fs::remove_all(file.parent_path());
        Settings s(file);
        bool reached = false;
        // Returning false stops the save at the step under test. reached guards against a step
        // that is never reported, which would let the test pass without an interruption.
        s.set_write_hook([&](WriteStep at) {
            reached = reached || at == step;
            return at != step;
        });
        s.set_turn_rate(200.0);
        EXPECT_TRUE(reached);
        const std::optional<json> on_disk = parse_json_object(slurp(file));
        ASSERT_TRUE(on_disk.has_value());
        EXPECT_EQ(on_disk->size(), Settings::KEYS.size());
        const double rate = (*on_disk)["turnRateDegreesPerSecond"].get<double>();
        // Either the old rate or the new one is right, depending on whether the stop came before
        // or after the replacement; a mixture or a cut-off file is not.
        EXPECT_TRUE(rate == 120.0 || rate == 200.0) << rate;
    }
}

}  // namespace
}  // namespace quorrel
