// The hand-off for real: the script this build writes, run by /bin/sh in a
// temporary game folder, with a fake game that notes each start.

#include "update/handoff.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "update/handoff_script.h"
#include "update/staging.h"
#include "update/updater.h"
#include "util/errors.h"
#include "util/run_command.h"

namespace quorrel {
namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::put;
using testing_support::slurp;
using testing_support::TempDir;

// A game program that writes which version started, with what arguments and where.
std::string fake_game(const std::string& version, const fs::path& notes) {
    // Each start appends a line "version|arguments|folder", so a second start would show up as a
    // second line. "$*" joins the arguments with spaces, which hides where one ended and the next
    // began.
    return "#!/bin/sh\nprintf '%s|%s|%s\\n' " + version + " \"$*\" \"$(pwd)\" >> " +
           sh_quote(notes.string()) + "\n";
}

void make_executable(const fs::path& p) {
    // put() creates plain files, so the execute bits are added on top of whatever permissions they
    // got.
    fs::permissions(p, fs::perms::owner_exec | fs::perms::group_exec, fs::perm_options::add);
}

// Compares whole last components at any depth, so a name that merely contains the text does not
// count.
bool tree_holds(const fs::path& root, const std::string& name) {
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.path().filename() == name) return true;
    return false;
}

// An installed copy of version one, a staged version two beside it, and the
// hand-off between them. `folder` names the folder both live in.
class Handoff : public ::testing::Test {
protected:
    // Gives each test a plain layout. A test that needs another folder name calls lay_out again.
    void SetUp() override { lay_out("games"); }

    void lay_out(const std::string& folder) {
        // Every layout lives below "games", so clearing it leaves nothing of an earlier one. The
        // notes lie outside and stay.
        fs::remove_all(dir_.path() / "games");
        base_ = dir_.path() / "games" / folder;
        install_ = base_ / "game";
        updates_ = base_ / "updates";
        staging_ = updates_ / "2026-02-01";
        // Paths are relative to the install folder. The order matters, as tests reach the program
        // as entry 0 and the pack as entry 1. The settings file is neither replaced nor removed by
        // the update, so it has to survive it untouched.
        old_files_ = {{"TheQuorrel", fake_game("one", notes())},
                      {"_internal/gamedata.pak", "old pack"},
                      {"_internal/old.dat", "stale"},
                      {"config/settings.json", "{\"mine\": true}"}};
        // The hrtf file has no older copy, so its folder does not exist in the installation yet.
        new_files_ = {{"TheQuorrel", fake_game("two", notes())},
                      {"_internal/gamedata.pak", "the new, longer pack"},
                      {"_internal/hrtf/new.mhr", "new data set"}};
        for (const auto& [path, bytes] : old_files_) put(install_ / path, bytes);
        make_executable(install_ / "TheQuorrel");
        for (const auto& [path, bytes] : new_files_) put(staging_ / "payload" / path, bytes);
        make_executable(staging_ / "payload" / "TheQuorrel");
        remove_ = {"_internal/old.dat"};
    }

    fs::path notes() const { return dir_.path() / "started.txt"; }

    // Writes the script as the game would and runs it to its end; the game
    // it waits for is a short-lived child left unreaped, as a parent may.
    int run(const std::vector<std::string>& restart_args = {}) {
        write_ready(staging_, "2026-02-01", remove_);
        // The copies are taken while the old version is still in place, since a hand-off that
        // fails has to bring exactly those files back.
        back_up(staging_, install_, remove_);
        ChildProcess game({"/bin/sleep", "0.3"}, {});
        const fs::path script = write_handoff(
            staging_, remove_,
            {game.pid(), install_, install_ / "TheQuorrel", restart_args, updates_ / "update.log"});
        const auto result = run_command({"/bin/sh", script.string()}, 120);
        // -1 keeps a script that gave no result apart from the exit codes 0 and 1 that the tests
        // expect.
        if (!result) return -1;
        // The restarted game runs on its own; give it a moment to make its note.
        for (int i = 0; i < 100 && slurp(notes()).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The wait above lasts at most 100 times 50 ms, or 5 seconds, and a missing note does not
        // change the code returned. Use run() once per test: a note left by an earlier run would
        // end that wait at once.
        return result->exit_code;
    }

    // Empty when there is no log yet, so it can be printed with any failed check.
    std::string log() const { return slurp(updates_ / "update.log"); }

    // Goes through new_files_, so a file that a test adds there is checked as well. Of the
    // removals only old.dat is looked for, and a test that adds others must check them itself.
    void expect_new_installed() const {
        for (const auto& [path, bytes] : new_files_) EXPECT_EQ(slurp(install_ / path), bytes) << path;
        // Right bytes are not enough for the program, which must also have kept its execute bit.
        EXPECT_NE(fs::status(install_ / "TheQuorrel").permissions() & fs::perms::owner_exec, fs::perms::none);
        EXPECT_FALSE(fs::exists(install_ / "_internal/old.dat"));
        EXPECT_EQ(slurp(install_ / "config/settings.json"), "{\"mine\": true}");
        EXPECT_FALSE(fs::exists(staging_)) << "the staging folder is deleted after a hand-off that worked";
    }

    // GoogleTest builds a new fixture for each test, so no test sees another's folder.
    TempDir dir_{"handoff"};
    fs::path base_, install_, updates_, staging_;
    std::vector<std::pair<std::string, std::string>> old_files_, new_files_;
    // Files to delete from the installation, with paths relative to it.
    std::vector<std::string> remove_;
};

TEST_F(Handoff, PutsTheUpdateInAndStartsTheNewGame) {
    ASSERT_EQ(run({"--after", "a b"}), 0) << log();
    expect_new_installed();
    // The whole file is compared, which also shows that the new game started once, in the install
    // folder, and the old one not at all.
    EXPECT_EQ(slurp(notes()), "two|--after a b|" + install_.string() + "\n");
    const std::string text = log();
    const auto waiting = text.find(" hand-off: waiting for the game to close\n");
    const auto installed = text.find(" hand-off: installed; starting the game\n");
    ASSERT_NE(waiting, std::string::npos) << text;
    ASSERT_NE(installed, std::string::npos) << text;
    // Both messages could be present in the wrong order, so their places are compared too.
    EXPECT_LT(waiting, installed);
    EXPECT_EQ(text.find("attempt"), std::string::npos) << text;
    // "2026-12-14 13:01:02 hand-off: ...": the stamp the updater's own lines carry.
    EXPECT_EQ(text.find(" hand-off: "), 19u) << text;
}

TEST_F(Handoff, BackUpKeepsTheReplacedAndRemovedFilesWithTheirTimes) {
    // Moved 30 hours back so that a copy stamped with the present time cannot match by chance.
    const auto then = fs::last_write_time(install_ / "_internal/old.dat") - std::chrono::hours(30);
    fs::last_write_time(install_ / "_internal/old.dat", then);
    // No script runs in this test, so what is checked is the work of back_up alone.
    const fs::path backup = back_up(staging_, install_, remove_);
    EXPECT_EQ(slurp(backup / "TheQuorrel"), old_files_[0].second);
    EXPECT_EQ(slurp(backup / "_internal/gamedata.pak"), "old pack");
    EXPECT_EQ(slurp(backup / "_internal/old.dat"), "stale");
    EXPECT_EQ(fs::last_write_time(backup / "_internal/old.dat"), then);
    EXPECT_FALSE(fs::exists(backup / "_internal/hrtf/new.mhr")) << "nothing installed to keep";
    // The update leaves config alone, so nothing of it belongs in the backup.
    EXPECT_FALSE(fs::exists(backup / "config"));
}

TEST_F(Handoff, RetriesWhileAFileIsHeldThenSucceeds) {
    // A folder where the new pack must go stands in for a file some other
    // program holds; it goes away after a moment.
    fs::remove(install_ / "_internal/gamedata.pak");
    // put() makes gamedata.pak a folder with a file inside it, so the pack cannot simply be
    // written over it.
    put(install_ / "_internal/gamedata.pak/held", "x");
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        fs::remove_all(install_ / "_internal/gamedata.pak");
    });
    const int code = run();
    // Joined before the first ASSERT, which may leave the test early. Destroying a thread that is
    // still joinable ends the whole program.
    release.join();
    ASSERT_EQ(code, 0) << log();
    expect_new_installed();
    const std::string text = log();
    EXPECT_NE(text.find("hand-off: attempt 1 failed: "), std::string::npos) << text;
    EXPECT_NE(text.find("gamedata.pak is a folder"), std::string::npos) << text;
    EXPECT_NE(text.find("hand-off: installed; starting the game"), std::string::npos) << text;
    // Failed attempts followed by a good one must not set off the restore.
    EXPECT_EQ(text.find("putting the old files back"), std::string::npos) << text;
    EXPECT_EQ(slurp(notes()).substr(0, 4), "two|");
}

TEST_F(Handoff, ThatCannotFinishPutsTheOldFilesBackAndStartsTheOldGame) {
    // The pack's place stays taken for good, after the new program is already in.
    fs::remove(install_ / "_internal/gamedata.pak");
    put(install_ / "_internal/gamedata.pak/held", "x");
    // The old pack was deleted above, so the folder in its place is what the restored installation
    // must still hold.
    old_files_[1] = {"_internal/gamedata.pak/held", "x"};
    ASSERT_EQ(run(), 1) << log();
    // The new program had already been copied in, so finding version one here shows that it was
    // really put back.
    for (const auto& [path, bytes] : old_files_) EXPECT_EQ(slurp(install_ / path), bytes) << path;
    // Nothing stands between the two bars because run() got no restart arguments.
    EXPECT_EQ(slurp(notes()), "one||" + install_.string() + "\n");
    const std::string text = log();
    EXPECT_NE(text.find("hand-off: attempt 20 failed: "), std::string::npos) << text;
    // Together with the check above this fixes the number of attempts at exactly 20.
    EXPECT_EQ(text.find("attempt 21"), std::string::npos) << text;
    EXPECT_NE(text.find("hand-off: could not put the update in; putting the old files back"),
              std::string::npos);
    EXPECT_EQ(text.find("installed; starting the game"), std::string::npos) << text;
    // Still staged and whole, so the next start offers it again.
    const PendingUpdate pending = pending_update(updates_, "2026-01-01");
    // The next line dereferences the folder, so an empty one has to end the test here.
    ASSERT_TRUE(pending.folder);
    EXPECT_EQ(*pending.folder, staging_);
}

TEST_F(Handoff, NoNameRunsACommand) {
    // Holds quotes, both forms of command substitution, separators, wildcards, a backslash, UTF-8
    // and a line break. It has no slash, so it can serve as a single file or folder name. Had any
    // part of it been run, a file named "pwned" would appear.
    const std::string hostile =
        "it's \"q\" $(touch pwned) `touch pwned` ; & | * ? [a] \\ ~ caf\xC3\xA9 \xF0\x9F\x98\x80\nnext";
    // Puts the text into the install, updates and staging paths at once.
    lay_out(hostile);
    const std::string odd = "_internal/" + hostile + ".dat";
    put(staging_ / "payload" / odd, "odd");
    new_files_.push_back({odd, "odd"});
    // The text of a removal reaches the script as well, so it gets a name with a quote and a
    // command of its own.
    put(install_ / "_internal/$(touch pwned)'.old", "stale too");
    remove_.push_back("_internal/$(touch pwned)'.old");
    // The restart arguments are the last way in. "$HOME" has to arrive as those five characters,
    // not as a folder.
    ASSERT_EQ(run({hostile, "$HOME"}), 0) << log();
    expect_new_installed();
    EXPECT_FALSE(fs::exists(install_ / "_internal/$(touch pwned)'.old"));
    EXPECT_EQ(slurp(notes()), "two|" + hostile + " $HOME|" + install_.string() + "\n");
    EXPECT_FALSE(tree_holds(dir_.path(), "pwned"));
    // A command might also have run in the folder the tests were started from, which lies outside
    // the temporary one.
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(Handoff, RestartsTheGameFolderProgramElseTheRunningOne) {
    UpdaterSetup setup;
    setup.install_dir = install_;
    setup.updates_dir = updates_;
    setup.game_exe = "TheQuorrel";
    EXPECT_EQ(Updater(setup).restart_target(), install_ / "TheQuorrel");
    // A player who renamed their copy gets that copy back.
    fs::remove(install_ / "TheQuorrel");
    // With the program gone from the install folder, the target is the running executable, which
    // here is the test binary itself.
    EXPECT_EQ(Updater(setup).restart_target(), fs::read_symlink("/proc/self/exe"));
}

TEST_F(Handoff, AnEmptyDownloadIsNotHandedOver) {
    UpdaterSetup setup;
    setup.install_dir = install_;
    setup.updates_dir = updates_;
    setup.game_exe = "TheQuorrel";
    fs::remove_all(staging_ / "payload");
    // The payload folder exists and is not empty, yet it holds no file, so looking only for the
    // folder would let it through.
    fs::create_directories(staging_ / "payload" / "_internal");
    try {
        Updater(setup).apply(staging_, remove_);
        // Reached only if apply() returns. An exception of another type escapes the handler and
        // fails the test too.
        FAIL() << "an empty payload was handed over";
    } catch (const UpdateError& e) {
        EXPECT_STREQ(e.what(), "the downloaded update is empty. Check for updates again");
    }
    // The refusal has to come before the script is written and before any installed file is
    // touched.
    EXPECT_FALSE(fs::exists(staging_ / handoff_script_name()));
    EXPECT_EQ(slurp(install_ / "_internal/old.dat"), "stale");
}

// Each text survives the shell's quoting unchanged.
TEST(ShQuote, GivesTheTextBackAsOneWord) {
    const std::string cases[] = {"",
                                 "plain",
                                 "it's",
                                 "''",
                                 "a b\tc\nd",
                                 "$(id) `id` $HOME ${x} \\n \\",
                                 "; rm -rf / & | > < *",
                                 "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC",
                                 "-n"};
    for (const std::string& text : cases) {
        // printf repeats its format for each argument, so a text that split into two words would
        // give "a|b|" instead of "a b|".
        const auto r = run_command({"/bin/sh", "-c", "printf '%s|' " + sh_quote(text)}, 10);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->output, text + "|") << text;
    }
}

TEST(PowershellQuote, DoublesEverySingleQuote) {
    // Two quotes become six: each is doubled and a pair goes round them. Dollar signs and
    // backticks stay as they are, because PowerShell expands nothing between single quotes.
    const std::pair<std::string, std::string> cases[] = {
        {"", "''"},
        {"Player's Games", "'Player''s Games'"},
        {"''", "''''''"},
        {"$env:TEMP `n \"x\"", "'$env:TEMP `n \"x\"'"},
        // Typographic single quotes end a PowerShell string too.
        {"Player\xE2\x80\x99s", "'Player\xE2\x80\x99\xE2\x80\x99s'"},
        {"\xE2\x80\x98x\xE2\x80\x9A\xE2\x80\x9B",
         "'\xE2\x80\x98\xE2\x80\x98x\xE2\x80\x9A\xE2\x80\x9A\xE2\x80\x9B\xE2\x80\x9B'"},
        {"caf\xC3\xA9 \xE6\x97\xA5", "'caf\xC3\xA9 \xE6\x97\xA5'"},
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(powershell_quote(text), quoted) << text;
}

// Only the text of the script is checked, so this runs on a system without PowerShell. The restart
// arguments and removals are left unset and must come out as empty lists.
TEST(PowershellHandoff, WritesEveryParameterAsASingleQuotedText) {
    HandoffParams p;
    p.pid = 4242;
    p.install_dir = "C:\\Users\\Ann\\Player's Games\\The Quorrel";
    p.payload_dir = "C:\\Users\\Ann\\AppData\\Local\\The Quorrel\\updates\\2026-02-01\\payload";
    p.backup_dir = "C:\\Users\\Ann\\AppData\\Local\\The Quorrel\\updates\\2026-02-01\\backup";
    p.staging_dir = "C:\\Users\\Ann\\AppData\\Local\\The Quorrel\\updates\\2026-02-01";
    p.restart = "C:\\Users\\Ann\\Player's Games\\The Quorrel\\The Quorrel.exe";
    p.log_file = "C:\\Users\\Ann\\AppData\\Local\\The Quorrel\\updates\\update.log";
    // Written with a forward slash, which the script must turn into a backslash.
    p.files = {"The Quorrel.exe", "_internal/caf\xC3\xA9 'n' x.pak"};
    const std::string script = powershell_handoff(p);
    // Each expected line includes its line break, so anything added after the value would fail the
    // check.
    for (const std::string line : {
             "$gamePid = 4242\n",
             "$install = 'C:\\Users\\Ann\\Player''s Games\\The Quorrel'\n",
             "$exe = 'C:\\Users\\Ann\\Player''s Games\\The Quorrel\\The Quorrel.exe'\n",
             "$arguments = @()\n",
             "$files = @('The Quorrel.exe', '_internal\\caf\xC3\xA9 ''n'' x.pak')\n",
             "$removals = @()\n",
             "$logFile = 'C:\\Users\\Ann\\AppData\\Local\\The Quorrel\\updates\\update.log'\n",
         })
        EXPECT_NE(script.find(line), std::string::npos) << line;
    // These tie the script to the behaviour of the shell one tested above: the same log messages,
    // 20 attempts and exit code 1 on failure.
    for (const std::string message :
         {"'waiting for the game to close'", "('attempt ' + $n + ' failed: ' + $_.Exception.Message)",
          "('incomplete: ' + $file)", "'could not put the update in; putting the old files back'",
          "'installed; starting the game'", "' hand-off: '", "'yyyy-MM-dd HH:mm:ss'", "-lt 900", "-le 20",
          "exit 1"})
        EXPECT_NE(script.find(message), std::string::npos) << message;
}

}  // namespace
}  // namespace quorrel
