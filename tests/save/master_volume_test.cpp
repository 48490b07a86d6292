/*
 * Checks that the master volume loads as a usable number from good, odd and missing files, and
 * that saving it changes one key of a JSON file and leaves the others.
 */
#include "save/master_volume.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace quorrel {
namespace {

namespace fs = std::filesystem;
using testing_support::slurp;
using testing_support::TempDir;

// Numbers are held between 0.25 and 8, so 20 becomes 8 and 0.1 becomes 0.25. Text that holds a
// number counts as that number. Everything else gives 1.0, including an object wrapped in an
// array, which is not searched.
TEST(MasterVolumeFile, ReadsClampsAndFallsBack) {
    TempDir temp("quorrel-volume");
    const fs::path& dir = temp.path();
    struct Case {
        const char* content;
        double expected;
    } cases[] = {
        {R"({"master_volume": 2})", 2.0},
        {R"({"master_volume": 20})", 8.0},
        {R"({"master_volume": 0.1})", 0.25},
        {R"({"master_volume": "2.5"})", 2.5},
        {R"({"master_volume": "loud"})", 1.0},
        {R"({"master_volume": null})", 1.0},
        {R"({"other": 3})", 1.0},
        {R"([{"master_volume": 2}])", 1.0},
        {"{not json", 1.0},
        {"", 1.0},
    };
    int i = 0;
    for (const auto& c : cases) {
        const fs::path file = dir / ("v" + std::to_string(i++) + ".json");
        // The unnamed stream closes at the end of the statement, so the load below sees the whole
        // content.
        std::ofstream(file) << c.content;
        EXPECT_DOUBLE_EQ(load_master_volume(file.string()), c.expected) << c.content;
    }
    EXPECT_DOUBLE_EQ(load_master_volume((dir / "missing.json").string()), 1.0);
    EXPECT_DOUBLE_EQ(load_master_volume(dir.string()), 1.0);  // a folder
}

TEST(MasterVolumeFile, WritingKeepsOtherKeysAndRounds) {
    TempDir temp("quorrel-volume");
    const fs::path file = temp.path() / "audio.json";
    std::ofstream(file) << R"({"zeta": [1, 2], "alpha": "kept", "master_volume": 3})";
    // Kept to four decimals: 1.258925... is written as 1.2589.
    save_master_volume(file.string(), 1.258925411794167);
    // The whole text is compared: keys sorted, two-space indent and no newline at the end.
    EXPECT_EQ(
        slurp(file),
        "{\n  \"alpha\": \"kept\",\n  \"master_volume\": 1.2589,\n  \"zeta\": [\n    1,\n    2\n  ]\n}");
    // A file that holds no object is replaced by one.
    std::ofstream(file) << "[1, 2]";
    save_master_volume(file.string(), 0.5);
    EXPECT_EQ(slurp(file), "{\n  \"master_volume\": 0.5\n}");
    // A place that cannot be written is ignored.
    const fs::path blocked = file / "inside.json";
    // The parent of this path is a plain file, so it cannot be opened for writing, whoever runs
    // the test.
    EXPECT_NO_THROW(save_master_volume(blocked.string(), 2.0));
}

}  // namespace
}  // namespace quorrel
