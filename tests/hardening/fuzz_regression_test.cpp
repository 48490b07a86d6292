// Replays the inputs kept from fuzzing (tests/fixtures/fuzz/<target>/): each
// once crashed or hung a reader, and must now end in the reader's own error
// or in a result.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/fuzz_targets.h"

namespace fs = std::filesystem;

namespace quorrel {
namespace {

const fs::path KEPT = fs::path(QUORREL_FIXTURES) / "fuzz";

TEST(FuzzRegression, EveryKeptInputIsHandled) {
    std::size_t replayed = 0;
    for (const auto& folder : fs::directory_iterator(KEPT)) {
        const std::string target = folder.path().filename().string();
        const auto found = fuzz::targets().find(target);
        ASSERT_NE(found, fuzz::targets().end()) << "no fuzz target named " << target;
        for (const auto& input : fs::directory_iterator(folder.path())) {
            SCOPED_TRACE(input.path().string());
            std::ifstream in(input.path(), std::ios::binary);
            const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                                  std::istreambuf_iterator<char>()};
            EXPECT_NO_THROW(found->second(bytes.data(), bytes.size()));
            ++replayed;
        }
    }
    // The folder ships with inputs; finding none means it was not found.
    EXPECT_GT(replayed, 0u);
}

}  // namespace
}  // namespace quorrel
