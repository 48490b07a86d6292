/*
 * Runs scripts/check_layers.sh on trees built in temporary folders and compares its exit code and
 * printed lines with what the layer rules demand. One test copies the real sources and plants a
 * forbidden include in the copy; the other builds tiny trees around the real layer table. The
 * script gets the tree as its argument and finds both src/ and cmake/layers.txt below it, so every
 * tree needs both.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "util/run_command.h"

namespace fs = std::filesystem;

namespace quorrel {
namespace {

using testing_support::put;
using testing_support::slurp;
using testing_support::TempDir;

const fs::path SOURCE = QUORREL_SOURCE_DIR;

// The command runs without a shell or a PATH search.
CommandResult check(const fs::path& tree) {
    const auto result =
        run_command({"/bin/bash", (SOURCE / "scripts" / "check_layers.sh").string(), tree.string()}, 60);
    // No result means there is no verdict at all. Throwing fails the test with that reason instead
    // of a puzzling exit code.
    if (!result) throw std::runtime_error("the include check did not run");
    return *result;
}

// A last line without a newline counts too: "a\nb" gives 2.
std::size_t line_count(const fs::path& file) {
    std::ifstream in(file);
    std::size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

// The real tree, copied, with one include appended to a real file: the check
// passes on the copy as it stands and names the planted line once it is there.
TEST(IncludeCheck, AnUpwardIncludePlantedInTheTreeIsNamedByFileAndLine) {
    TempDir dir("quorrel-layers");
    fs::copy(SOURCE / "src", dir.path() / "src", fs::copy_options::recursive);
    fs::copy(SOURCE / "cmake", dir.path() / "cmake", fs::copy_options::recursive);
    const CommandResult clean = check(dir.path());
    EXPECT_EQ(clean.exit_code, 0) << clean.output;

    const fs::path target = dir.path() / "src" / "core" / "message_bus.cpp";
    const std::size_t planted_line = line_count(target) + 1;
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // check reads it.
    std::ofstream(target, std::ios::app) << "#include \"world/level.h\"\n";
    const CommandResult planted = check(dir.path());
    EXPECT_EQ(planted.exit_code, 1);
    // A finding reads as path from the tree's root, line number, the include as written, then the
    // reason.
    EXPECT_NE(planted.output.find("src/core/message_bus.cpp:" + std::to_string(planted_line) +
                                  ": #include \"world/level.h\": core may not include world"),
              std::string::npos)
        << planted.output;
}

// Small trees under the real layer table, one planted file or table line each.
TEST(IncludeCheck, JudgesEachIncludeByTheOrderAndByWhatItsFolderBuildsOn) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // path under src/, content
        // Appended to the copy of the real table; empty in all cases but the last.
        std::string table_extra;
        std::optional<std::string> expected;  // a line the check prints; none when it passes
    };
    const std::vector<Case> cases = {
        {"downward includes pass",
         {{"core/a.cpp", "#include \"util/errors.h\"\n"}, {"util/errors.h", ""}},
         "",
         std::nullopt},
        {"a folder reaches what its libraries build on",
         {{"game/a.cpp", "#include \"sound/sound.h\"\n#include \"util/random.h\"\n"},
          {"sound/sound.h", ""},
          {"util/random.h", ""}},
         "",
         std::nullopt},
        {"one unit includes itself both ways",
         {{"world/a.h", "#include \"entities/b.h\"\n"}, {"entities/b.cpp", "#include \"world/a.h\"\n"}},
         "",
         std::nullopt},
        {"a sibling on the same level",
         {{"world/a.h", "#pragma once\n\n #  include \"input/move_interpreter.h\"\n"},
          {"input/move_interpreter.h", ""}},
         "",
         "src/world/a.h:3: #include \"input/move_interpreter.h\": world may not include input"},
        {"siblings below the sim",
         {{"sound/a.cpp", "#include \"assets/pack.h\"\n"}, {"assets/pack.h", ""}},
         "",
         "src/sound/a.cpp:1: #include \"assets/pack.h\": sound may not include assets"},
        {"allowed by the order but not built on",
         {{"game/a.cpp", "// the engine\n#include \"audio/audio_engine.h\"\n"}, {"audio/audio_engine.h", ""}},
         "",
         "src/game/a.cpp:2: #include \"audio/audio_engine.h\": game does not build on audio"},
        {"a folder the table does not know", {{"attic/a.cpp", ""}}, "", "src/attic: folder not in"},
        {"a table line building on a folder above",
         {{"core/a.cpp", ""}},
         "uses core sim\n",
         "cmake/layers.txt:" + std::to_string(line_count(SOURCE / "cmake" / "layers.txt") + 1) +
             ": core builds on sim, which does not sit below it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir("quorrel-layers");
        // The real table is the base, so a change to the layers in cmake/layers.txt can change the
        // verdicts expected above.
        put(dir.path() / "cmake" / "layers.txt", slurp(SOURCE / "cmake" / "layers.txt") + c.table_extra);
        for (const auto& [path, content] : c.files) put(dir.path() / "src" / path, content);
        const CommandResult result = check(dir.path());
        if (!c.expected) {
            EXPECT_EQ(result.exit_code, 0) << result.output;
        } else {
            EXPECT_EQ(result.exit_code, 1);
            // Only part of the output is compared, which leaves the script free to print more
            // around the finding.
            EXPECT_NE(result.output.find(*c.expected), std::string::npos) << result.output;
        }
    }
}

}  // namespace
}  // namespace quorrel
