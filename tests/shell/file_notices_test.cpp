/*
 * Checks the wording of the two messages about player files: one sentence that gathers the trouble
 * found on loading, and one for a failed save that names its folder.
 */
#include "shell/file_notices.h"

#include <gtest/gtest.h>

#include "save/save_queue.h"

namespace quorrel {
namespace {

TEST(FileNotices, EverythingWrongWithThePlayersFilesIsOneSentence) {
    struct Case {
        FileTrouble trouble;
        std::optional<std::string> said;
    };
    // Ends a sentence only when a file was unreadable or damaged. A progress.json that merely
    // names no real level gets a plain full stop.
    const std::string kept = "; the old files will be kept as .damaged copies.";
    // The braces fill FileTrouble by position: the unreadable files, then the flags for backup
    // loaded, progress unreadable and no real level. No trouble gives nullopt, not an empty text.
    const Case cases[] = {
        {{}, std::nullopt},
        {{{"settings.json"}}, "Your settings.json could not be read, so defaults are in use" + kept},
        {{{"keys.json", "controller.json", "settings.json"}},
         "Your keys.json, controller.json and settings.json could not be read, so defaults are in use" +
             kept},
        {{{}, true}, "Your progress.json was damaged, so its backup was loaded" + kept},
        {{{}, false, true}, "Your progress.json could not be read, so play starts at the first level" + kept},
        {{{}, false, false, true},
         "Your progress.json names no real level, so Continue starts the first level."},
        {{{"audio.json"}, true, false, true},
         "Your audio.json could not be read, so defaults are in use; your progress.json was damaged, so its "
         "backup was loaded; your progress.json names no real level, so Continue starts the first level" +
             kept},
    };
    for (const Case& c : cases) EXPECT_EQ(file_trouble_sentence(c.trouble), c.said);
}

TEST(FileNotices, AWriteThatFailedNamesTheFolder) {
    EXPECT_EQ(save_failure_sentence({"/home/p/.local/share/The Quorrel/config"}),
              "The game could not save your changes in /home/p/.local/share/The Quorrel/config, so they last "
              "only until you quit.");
}

}  // namespace
}  // namespace quorrel
