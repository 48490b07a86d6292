/*
 * Checks that saved game progress survives damaged files, stopped writes and rival copies of
 * itself. A test puts bytes on disk or changes progress through one GameProgress, then builds a
 * second on the same path, so that what it checks comes from disk and not from the first object's
 * memory. The main file, its .bak and its .tmp sit side by side: loading reads the first two and
 * writes nothing, while saving goes through numbered steps that a write hook can watch or stop.
 * The last test covers InMemoryProgress, which follows the same rules without a file.
 */
#include "save/progress.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>

#include "support/temp_dir.h"

namespace quorrel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using testing_support::put;
using testing_support::slurp;
using testing_support::TempDir;

fs::path plus(const fs::path& p, const char* suffix) {
    fs::path r = p;
    r += suffix;
    return r;
}

// Members are initialised in the order declared, so dir must come before file, and file before bak
// and tmp. The config folder is not created here, which leaves it to the first put or the first
// save.
class ProgressTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path file = dir.path() / "config" / "progress.json";
    fs::path bak = plus(file, ".bak");
    fs::path tmp = plus(file, ".tmp");
};

TEST_F(ProgressTest, NewInstallationStartsAtTheFirstLevelWithNothingUnlocked) {
    GameProgress p(file);
    // The name is a default given by the getter, not a stored unlock, which is why quorRel_1 still
    // reads as not unlocked just below.
    EXPECT_EQ(p.last_unlocked_level(), "quorRel_1");
    EXPECT_EQ(p.get_last_playlist(), "quorRel_1");
    for (const char* level : {"quorRel_1", "quorRel_2", "quorRel_9"}) {
        EXPECT_FALSE(p.is_level_unlocked(level)) << level;
        EXPECT_FALSE(p.is_level_completed(level)) << level;
    }
    EXPECT_FALSE(p.can_skip_sound("intro"));
    EXPECT_FALSE(fs::exists(file)) << "loading must not write";
}

TEST_F(ProgressTest, ReplayingAnEarlierLevelNeverMovesHowFarThePlayerGot) {
    {
        GameProgress p(file);
        p.player_did_unlock_level("quorRel_1");
        p.player_did_unlock_level("quorRel_2");
        // Winning quorRel_2 into quorRel_3.
        p.player_did_complete_level("quorRel_2");
        p.player_did_unlock_level("quorRel_3");
        EXPECT_EQ(p.last_unlocked_level(), "quorRel_3");
        p.player_did_unlock_level("quorRel_1");
        EXPECT_EQ(p.last_unlocked_level(), "quorRel_3");
    }
    // A second object on the same path sees only what was written, so these checks cover the file
    // and not the memory of the first.
    GameProgress again(file);
    EXPECT_TRUE(again.is_level_completed("quorRel_2"));
    EXPECT_FALSE(again.is_level_completed("quorRel_3"));
    EXPECT_TRUE(again.is_level_unlocked("quorRel_3"));
    EXPECT_FALSE(again.is_level_unlocked("quorRel_4"));
    EXPECT_EQ(again.last_unlocked_level(), "quorRel_3");
}

TEST_F(ProgressTest, FileIsSortedTwoSpaceJsonWithNonAsciiEscaped) {
    GameProgress p(file);
    p.save_skippable_sound("narration_\xc3\xa9t\xc3\xa9");
    p.save_last_playlist("quorRel_2");
    p.player_did_complete_level("quorRel_1");
    EXPECT_EQ(slurp(file),
              "{\n"
              "  \"lastPLaylist\": \"quorRel_2\",\n"
              "  \"narration_\\u00e9t\\u00e9\": true,\n"
              "  \"quorRel_1_completed\": true\n"
              "}\n");
    EXPECT_TRUE(GameProgress(file).can_skip_sound("narration_\xc3\xa9t\xc3\xa9"));
}

TEST_F(ProgressTest, StoredValuesAreReadForTheirTruth) {
    struct Row {
        const char* stored;
        bool truth;
    };
    for (const Row& r :
         {Row{"false", false}, Row{"0", false}, Row{"0.0", false}, Row{"\"\"", false}, Row{"null", false},
          Row{"[]", false}, Row{"true", true}, Row{"1", true}, Row{"\"no\"", true}, Row{"[0]", true}}) {
        // Despite its name, a true value under the _locked key means the level is unlocked. The
        // three keys share one stored value per row, so all three readers are held to the same
        // idea of truth: zero, null and anything empty are false, while the text "no" and the list
        // [0] are true because they are not empty.
        put(file, std::string("{\"quorRel_2_locked\": ") + r.stored +
                      ", \"quorRel_2_completed\": " + r.stored + ", \"intro\": " + r.stored + "}");
        GameProgress p(file);
        EXPECT_EQ(p.is_level_unlocked("quorRel_2"), r.truth) << r.stored;
        EXPECT_EQ(p.is_level_completed("quorRel_2"), r.truth) << r.stored;
        EXPECT_EQ(p.can_skip_sound("intro"), r.truth) << r.stored;
    }
}

TEST_F(ProgressTest, LevelNamesThatAreNotUsableTextFallBackToTheFirstLevel) {
    for (const char* stored : {"\"\"", "null", "3", "true", "[\"quorRel_4\"]"}) {
        put(file, std::string("{\"lastLevelUnlocked\": ") + stored + ", \"lastPLaylist\": " + stored + "}");
        GameProgress p(file);
        EXPECT_EQ(p.last_unlocked_level(), "quorRel_1") << stored;
        EXPECT_EQ(p.get_last_playlist(), "quorRel_1") << stored;
    }
}

// A hand-edited or damaged save naming a level that cannot be a level's
// file would fail every start of the game: such a name reads as the first
// level, and the load says so for the player to be told.
TEST_F(ProgressTest, LevelNamesThatCannotBeALevelsFileFallBackAndAreReported) {
    for (const char* stored : {"\"quorRel_1/\"", "\"../x\"", "\"..\"", "\"quorRel\\u0000_2\"", "\"/etc/x\"",
                               "\"a\\\\b\"", "\"C:x\""}) {
        SCOPED_TRACE(stored);
        put(file, std::string("{\"lastLevelUnlocked\": ") + stored + ", \"lastPLaylist\": " + stored + "}");
        GameProgress p(file);
        EXPECT_EQ(p.last_unlocked_level(), "quorRel_1");
        EXPECT_EQ(p.get_last_playlist(), "quorRel_1");
        EXPECT_TRUE(p.load_report().name_refused);
    }
    // An empty name also falls back to the first level but counts as not set rather than refused,
    // so the player is told nothing.
    put(file, "{\"lastLevelUnlocked\": \"quorRel_3\", \"lastPLaylist\": \"\"}");
    GameProgress fine(file);
    EXPECT_EQ(fine.last_unlocked_level(), "quorRel_3");
    EXPECT_FALSE(fine.load_report().name_refused);
}

TEST_F(ProgressTest, AWinIsOneWrite) {
    GameProgress p(file);
    p.player_did_unlock_level("quorRel_2");
    int writes = 0;
    // The hook runs after each step of a write, and returning true lets the write go on. Counting
    // only the replaced step counts finished writes: a win saved as separate completion and unlock
    // would give 2.
    p.set_write_hook([&](WriteStep s) {
        writes += s == WriteStep::replaced;
        return true;
    });
    p.player_did_win_level("quorRel_2", "quorRel_3");
    EXPECT_EQ(writes, 1);
    GameProgress again(file);
    EXPECT_TRUE(again.is_level_completed("quorRel_2"));
    EXPECT_TRUE(again.is_level_unlocked("quorRel_3"));
    EXPECT_EQ(again.last_unlocked_level(), "quorRel_3");
    // Winning an earlier level again leaves how far the player got.
    again.player_did_win_level("quorRel_1", "quorRel_2");
    EXPECT_EQ(GameProgress(file).last_unlocked_level(), "quorRel_3");
}

// What the game could not read is still the player's: the write that
// replaces it moves it aside, and a later one never overwrites that.
TEST_F(ProgressTest, ADamagedFileIsKeptAsideWhenTheNextWriteReplacesIt) {
    put(file, "{\"quorRel_2_locked\": tr");
    put(bak, "{\"quorRel_2_locked\": true}");
    GameProgress p(file);
    EXPECT_TRUE(p.load_report().main_damaged);
    EXPECT_TRUE(p.load_report().from_backup);
    EXPECT_TRUE(p.is_level_unlocked("quorRel_2"));
    EXPECT_TRUE(fs::exists(file)) << "loading leaves it where it is";
    p.save_skippable_sound("intro");
    EXPECT_EQ(slurp(plus(file, ".damaged")), "{\"quorRel_2_locked\": tr");
    // A damaged main file must not be copied over the backup, since the backup is then the one
    // good copy left.
    EXPECT_EQ(slurp(bak), "{\"quorRel_2_locked\": true}") << "the good backup stays";
    p.save_skippable_sound("outro");
    EXPECT_FALSE(fs::exists(plus(file, ".damaged-2"))) << "a good file is not kept aside";

    // This is valid JSON but not an object, so it counts as damaged. The name .damaged is already
    // taken by the first bad file, so this one has to go to .damaged-2.
    put(file, "[]");
    GameProgress q(file);
    EXPECT_TRUE(q.load_report().main_damaged);
    q.save_skippable_sound("again");
    EXPECT_EQ(slurp(plus(file, ".damaged")), "{\"quorRel_2_locked\": tr");
    EXPECT_EQ(slurp(plus(file, ".damaged-2")), "[]");
    EXPECT_TRUE(GameProgress(file).can_skip_sound("again"));

    fs::remove(file);
    EXPECT_FALSE(GameProgress(file).load_report().main_damaged) << "a missing file is not damaged";
}

// The bad main files that mention quorRel_9 show that nothing is salvaged from them: the loaded
// values must equal the backup's exactly. The nested row opens 200000 brackets, enough to exhaust
// the stack of a parser that recursed on each one.
TEST_F(ProgressTest, UnusableMainFileLoadsTheBackupAlone) {
    const std::string good = "{\n  \"lastLevelUnlocked\": \"quorRel_4\",\n  \"quorRel_4_locked\": true\n}\n";
    struct Row {
        const char* name;
        std::string main;
    };
    const std::vector<Row> rows = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"truncated to nothing", ""},
        {"garbage", "\x7f\x45\x4c\x46\x02\x01\x01 not json at all"},
        {"array", "[{\"quorRel_9_locked\": true}]"},
        {"bare text", "\"quorRel_9\""},
        {"ill-formed utf-8", "{\"quorRel_9_locked\": true, \"intro\xff\": true}"},
        {"deeply nested", std::string(200000, '[')},
    };
    for (const Row& r : rows) {
        put(file, r.main);
        put(bak, good);
        GameProgress p(file);
        EXPECT_EQ(p.values(), json::parse(good)) << r.name;
        EXPECT_EQ(p.last_unlocked_level(), "quorRel_4") << r.name;
        EXPECT_FALSE(p.is_level_unlocked("quorRel_9")) << r.name;
    }
}

TEST_F(ProgressTest, MainFileThatIsAFolderLoadsTheBackup) {
    fs::create_directories(file / "inside");
    put(bak, "{\"quorRel_2_locked\": true}");
    EXPECT_TRUE(GameProgress(file).is_level_unlocked("quorRel_2"));
}

TEST_F(ProgressTest, NeitherFileUsableStartsEmpty) {
    // Text cut off in the middle of a value and an empty file both fail to parse, so the load ends
    // with no values and the getters supply their defaults.
    put(file, "{\"quorRel_2_locked\": tr");
    put(bak, "");
    GameProgress p(file);
    EXPECT_TRUE(p.values().empty());
    EXPECT_EQ(p.last_unlocked_level(), "quorRel_1");
}

// The two files are joined key by key. lastPLaylist is in both, so the main file's quorRel_3
// stands; quorRel_1_completed and intro are only in the backup and are added.
TEST_F(ProgressTest, MainFileTakesTheKeysItLostFromTheBackup) {
    const std::string main = "{\"lastPLaylist\": \"quorRel_3\", \"quorRel_3_locked\": true}";
    put(file, main);
    put(bak, "{\"lastPLaylist\": \"quorRel_1\", \"quorRel_1_completed\": true, \"intro\": true}");
    GameProgress p(file);
    EXPECT_EQ(p.get_last_playlist(), "quorRel_3") << "the main file's values win";
    EXPECT_TRUE(p.is_level_unlocked("quorRel_3"));
    EXPECT_TRUE(p.is_level_completed("quorRel_1"));
    EXPECT_TRUE(p.can_skip_sound("intro"));
    EXPECT_EQ(slurp(file), main) << "loading must not write";
}

// Every write first takes in keys from the file that the writing copy lacks. When b saves intro it
// picks up a's unlock of quorRel_2 instead of writing its own stale, nearly empty set over it.
TEST_F(ProgressTest, TwoCopiesOnOneFileNeverEraseEachOthersKeys) {
    GameProgress a(file);
    GameProgress b(file);
    a.player_did_unlock_level("quorRel_2");
    b.save_skippable_sound("intro");  // b loaded before a's unlock
    a.player_did_complete_level("quorRel_1");
    a.save_last_playlist("quorRel_2");
    b.save_last_playlist("quorRel_4");  // b's own value wins for a key it holds

    GameProgress c(file);
    EXPECT_TRUE(c.is_level_unlocked("quorRel_2"));
    EXPECT_EQ(c.last_unlocked_level(), "quorRel_2");
    EXPECT_TRUE(c.is_level_completed("quorRel_1"));
    EXPECT_TRUE(c.can_skip_sound("intro"));
    EXPECT_EQ(c.get_last_playlist(), "quorRel_4");
    // Each copy also learned the other's keys when it wrote.
    EXPECT_TRUE(a.can_skip_sound("intro"));
    EXPECT_TRUE(b.is_level_completed("quorRel_1"));
}

TEST_F(ProgressTest, BackupHoldsTheFileAsItWasBeforeEachWrite) {
    GameProgress p(file);
    p.player_did_unlock_level("quorRel_1");
    EXPECT_FALSE(fs::exists(bak)) << "nothing to back up before the first write";
    const std::vector<std::function<void()>> changes = {
        [&] { p.player_did_unlock_level("quorRel_2"); }, [&] { p.save_skippable_sound("intro"); },
        [&] { p.player_did_complete_level("quorRel_2"); }, [&] { p.save_last_playlist("quorRel_2"); },
        [&] { p.save_last_playlist("quorRel_2"); }};
    // The last change saves the same playlist again. The backup must still move on to the text
    // from just before it, so a save that alters no value is a full write all the same.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const std::string before = slurp(file);
        changes[i]();
        EXPECT_EQ(slurp(bak), before) << "change " << i;
    }
    EXPECT_FALSE(fs::exists(tmp));
}

// root ignores permission bits, so unwritable places are made of things that
// cannot be written through whoever runs the tests.
TEST_F(ProgressTest, UnwritablePlaceKeepsPlayingFromMemoryAndRetriesLater) {
    struct Row {
        const char* name;
        std::function<void()> block;
        std::function<void()> unblock;
        // Rows that leave this out start with a save on disk. The first row cannot, because its
        // save folder would lie below the path that the blocking file takes.
        bool saved_before = true;
    };
    const fs::path blocker = dir.path() / "blocker";
    const std::vector<Row> rows = {
        {"folder is a file", [&] { put(blocker, "x"); }, [&] { fs::remove(blocker); }, false},
        {"temporary file is a folder", [&] { fs::create_directories(tmp / "x"); },
         [&] { fs::remove_all(tmp); }},
        {"backup is a folder", [&] { fs::create_directories(bak / "x"); }, [&] { fs::remove_all(bak); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        // The rows' lambdas capture the fixture by reference, so block and unblock act on the bak
        // and tmp set here, not on the values they had when the rows were built.
        file = (r.name == std::string("folder is a file") ? blocker / "config" : dir.path() / "config") /
               "progress.json";
        bak = plus(file, ".bak");
        tmp = plus(file, ".tmp");
        if (r.saved_before) GameProgress(file).player_did_unlock_level("quorRel_1");
        const std::string before = r.saved_before ? slurp(file) : "";
        r.block();

        GameProgress p(file);
        EXPECT_NO_THROW({
            p.player_did_unlock_level("quorRel_2");
            p.player_did_complete_level("quorRel_1");
            p.save_skippable_sound("intro");
        });
        EXPECT_TRUE(p.is_level_unlocked("quorRel_2"));
        EXPECT_TRUE(p.is_level_completed("quorRel_1"));
        EXPECT_TRUE(p.can_skip_sound("intro"));
        if (r.saved_before) {
            EXPECT_EQ(slurp(file), before) << "a failed write leaves the save alone";
        }

        r.unblock();
        // This one write has to carry the three earlier changes as well, because they were held
        // only in memory while the place was blocked.
        p.save_last_playlist("quorRel_2");
        GameProgress after(file);
        EXPECT_TRUE(after.is_level_unlocked("quorRel_2"));
        EXPECT_TRUE(after.is_level_completed("quorRel_1"));
        EXPECT_TRUE(after.can_skip_sound("intro"));
        EXPECT_EQ(after.get_last_playlist(), "quorRel_2");
    }
}

// The stop test below covers just the steps listed here, so a new WriteStep must be added by hand
// to be tested.
const WriteStep ALL_STEPS[] = {
    WriteStep::folder_created, WriteStep::current_read,        WriteStep::temp_half_written,
    WriteStep::temp_written,   WriteStep::backup_half_written, WriteStep::backup_written,
    WriteStep::replaced,       WriteStep::folder_synced};

// A write stopped after any of its steps, by a crash or a failing disk, must
// leave something that loads as the old or the new progress, and the next
// write must finish the job whatever debris the stopped one left.
TEST_F(ProgressTest, WriteStoppedAfterAnyStepLeavesAReadableSave) {
    enum class Start { nothing, good_file, damaged_file };
    enum class Stop { crash, disk_error };
    for (Start start : {Start::nothing, Start::good_file, Start::damaged_file}) {
        for (Stop stop : {Stop::crash, Stop::disk_error}) {
            for (WriteStep step : ALL_STEPS) {
                SCOPED_TRACE(::testing::Message()
                             << "start " << static_cast<int>(start) << ", stop " << static_cast<int>(stop)
                             << " after step " << static_cast<int>(step));
                fs::remove_all(dir.path() / "config");
                if (start != Start::nothing) {
                    // Two writes, so there is a backup as well as the file.
                    GameProgress seed(file);
                    seed.player_did_unlock_level("quorRel_2");
                    seed.save_skippable_sound("intro");
                }
                if (start == Start::damaged_file) {
                    const std::string text = slurp(file);
                    // A third of the text has no closing brace, so it cannot parse and the load
                    // falls back to the backup.
                    put(file, text.substr(0, text.size() / 3));
                }
                // What a load gives before the stopped write. For the damaged start this is the
                // backup, which dates from before the second seed write and so lacks intro.
                const json old = GameProgress(file).values();
                ASSERT_EQ(old.empty(), start == Start::nothing);

                GameProgress p(file);
                bool reached = false;
                // Returning false ends the write on the spot, as a crash would; throwing stands
                // for a failed disk call, which the write must catch. Other steps pass through.
                p.set_write_hook([&](WriteStep s) {
                    if (s != step) return true;
                    reached = true;
                    if (stop == Stop::crash) return false;
                    throw std::system_error(ENOSPC, std::generic_category(), "disk full");
                });
                EXPECT_NO_THROW(p.player_did_complete_level("quorRel_2"));
                EXPECT_TRUE(p.is_level_completed("quorRel_2"));
                // Only a good file is backed up.
                const bool backs_up = start == Start::good_file;
                // The backup steps are skipped when there is no good main file to copy. All others
                // must be reported, folder_created included, even when the folder already exists.
                if (backs_up ||
                    (step != WriteStep::backup_half_written && step != WriteStep::backup_written)) {
                    EXPECT_TRUE(reached);
                }
                json updated = old;
                updated["quorRel_2_completed"] = true;

                const json loaded = GameProgress(file).values();
                // Either result is allowed, but never a mix or a loss: the new file counts only
                // once it has replaced the old one.
                EXPECT_TRUE(loaded == old || loaded == updated) << loaded.dump();

                GameProgress next(file);
                next.save_skippable_sound("later");
                // Built on what loaded from disk, not on p's memory, because next is a fresh
                // object and knows nothing of a completion that never reached the file.
                json finished = loaded;
                finished["later"] = true;
                EXPECT_EQ(GameProgress(file).values(), finished);
                EXPECT_TRUE(parse_json_object(slurp(file)).has_value());
                if (!loaded.empty()) {
                    // The backup is compared as parsed values, and must hold the progress from
                    // before the second write. With nothing loaded there was no good file to back
                    // up.
                    EXPECT_EQ(parse_json_object(slurp(bak)), std::optional<json>(loaded));
                }
            }
        }
    }
}

TEST_F(ProgressTest, EmptySoundNameWritesNothing) {
    GameProgress p(file);
    p.save_skippable_sound("");
    EXPECT_FALSE(p.can_skip_sound(""));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(ProgressTest, InMemoryProgressFollowsTheRulesWithoutTouchingTheDisk) {
    const fs::path home = fs::current_path();
    // The working folder is switched to one holding a progress.json, so that a stray read or write
    // through a relative path would show up: as quorRel_5 unlocked, or as an extra entry.
    fs::current_path(dir.path());
    put(dir.path() / "progress.json", "{\"quorRel_5_locked\": true}");
    {
        // The inner block destroys the object before the folder is listed, so a write made on
        // destruction would be caught too.
        InMemoryProgress m;
        EXPECT_TRUE(m.values().empty());
        m.player_did_unlock_level("quorRel_2");
        m.player_did_unlock_level("quorRel_3");
        m.player_did_unlock_level("quorRel_2");
        m.player_did_complete_level("quorRel_2");
        m.save_last_playlist("quorRel_3");
        m.save_skippable_sound("intro");
        m.load();  // nothing to read: the run's progress stays
        EXPECT_EQ(m.last_unlocked_level(), "quorRel_3");
        EXPECT_TRUE(m.is_level_completed("quorRel_2"));
        EXPECT_EQ(m.get_last_playlist(), "quorRel_3");
        EXPECT_TRUE(m.can_skip_sound("intro"));
        EXPECT_FALSE(m.is_level_unlocked("quorRel_5"));
    }
    std::vector<fs::path> entries{fs::directory_iterator(dir.path()), fs::directory_iterator()};
    // The working folder belongs to the whole process, so it is put back before the ASSERT below,
    // which would leave the test at once on failure.
    fs::current_path(home);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].filename(), "progress.json");
}

}  // namespace
}  // namespace quorrel
