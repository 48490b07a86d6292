/*
 * Checks the platform speech helpers that can be tested without a screen reader: building the
 * VoiceOver script text, estimating speaking time, and choosing an NVDA client file. The file
 * search takes its existence check as a function, so no real folders are needed.
 */
#include <gtest/gtest.h>

#include <set>

#include "speech/nvda_client.h"
#include "speech/voiceover_text.h"

namespace quorrel {
namespace {

TEST(VoiceOverScript, QuotesAndBackslashesCannotEndTheStringOrChangeTheScript) {
    EXPECT_EQ(voiceover_script("He said \"go\" \\ now"),
              "tell application \"VoiceOver\" to output \"He said \\\"go\\\" \\\\ now\"");
    // A backslash before a quote must not escape the quote's own escape.
    EXPECT_EQ(voiceover_script("\\\" & do shell script \"x"),
              "tell application \"VoiceOver\" to output \"\\\\\\\" & do shell script \\\"x\"");
    EXPECT_EQ(voiceover_script(""), "tell application \"VoiceOver\" to output \"\"");
}

TEST(VoiceOverEstimate, ThreeWordsASecondAndNeverUnderFourTenths) {
    struct Case {
        const char* text;
        double seconds;
    };
    // Words are runs of characters between whitespace: six words give 6 / 3 = 2.0 seconds and
    // three give 1.0. A single word would take a third of a second, so the floor of 0.4 applies,
    // as it does to blank text.
    for (const Case& c : {Case{"", 0.4}, Case{"Options.", 0.4}, Case{"   \t\n ", 0.4},
                          Case{"one two three four five six", 2.0}, Case{"  one\ttwo\nthree  ", 1.0}}) {
        EXPECT_DOUBLE_EQ(speaking_time_estimate(c.text), c.seconds) << '"' << c.text << '"';
    }
}

TEST(NvdaClient, TheGamesOwnCopyWinsThenTheOtherProgramsInOrder) {
    const std::filesystem::path root = "/game";
    EXPECT_EQ(find_nvda_client(root, true, [](const auto&) { return false; }), std::nullopt);

    const auto folders = nvda_client_folders(root);
    ASSERT_EQ(folders.size(), 6u);
    // Whichever of the folders hold the file, the earliest in the list wins.
    for (std::size_t first = 0; first < folders.size(); ++first) {
        std::set<std::filesystem::path> present;
        // Marks every second folder from this one on, for example 1, 3 and 5, so there are later
        // candidates that must lose and gaps that must not matter.
        for (std::size_t i = first; i < folders.size(); i += 2) present.insert(folders[i] / "nvdaControllerClient64.dll");
        const auto found = find_nvda_client(root, true, [&](const auto& p) { return present.count(p) > 0; });
        EXPECT_EQ(found, folders[first] / "nvdaControllerClient64.dll");
    }
    EXPECT_EQ(folders[0], root / "nvda");
    EXPECT_EQ(folders[1], root / "vendor" / "nvda");

    // Accepts the 32-bit file in any folder, so an empty result below can only come from asking
    // for the other file name.
    const auto only32 = [](const std::filesystem::path& p) { return p.filename() == "nvdaControllerClient32.dll"; };
    EXPECT_EQ(find_nvda_client(root, true, only32), std::nullopt) << "a 64-bit game cannot load the 32-bit client";
    EXPECT_EQ(find_nvda_client(root, false, only32), root / "nvda" / "nvdaControllerClient32.dll");
}

}  // namespace
}  // namespace quorrel
