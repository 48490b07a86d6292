// The hand-off for real: the script this build writes, run by /bin/sh in a
// temporary game folder, with a fake game that notes each start.

#include "update/handoff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "input/xvfb_display.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "update/handoff_journal.h"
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
    // The notes are appended to, so a second start would show as a second line. "$*" joins the
    // arguments with spaces, and the doubled backslash leaves the \n for the shell's printf to
    // turn into a line end.
    return "#!/bin/sh\nprintf '%s|%s|%s\\n' " + version + " \"$*\" \"$(pwd)\" >> " +
           sh_quote(notes.string()) + "\n";
}

// Adds to the bits already there. Files written by put get no execute bit, and the game could not
// be started without it.
void make_executable(const fs::path& p) {
    fs::permissions(p, fs::perms::owner_exec | fs::perms::group_exec, fs::perm_options::add);
}

// Compares the last path component as a whole, at any depth, so a name that merely contains the
// text does not count.
bool tree_holds(const fs::path& root, const std::string& name) {
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.path().filename() == name) return true;
    return false;
}

// An installed copy of version one, a staged version two beside it, and the
// hand-off between them. `folder` names the folder both live in.
class Handoff : public ::testing::Test {
protected:
    void SetUp() override { lay_out("games"); }

    // Starts over from nothing, so a test may call it again after changing files or lists. The
    // notes file lies outside "games" and attempts_ is not reset, so a test that repeats runs must
    // see to both itself.
    void lay_out(const std::string& folder) {
        fs::remove_all(dir_.path() / "games");
        base_ = dir_.path() / "games" / folder;
        install_ = base_ / "game";
        updates_ = base_ / "updates";
        staging_ = updates_ / "2026-02-01";
        // The lists cover each kind of change: files replaced, a file removed, a file added in a
        // new folder, and the settings file, which neither the payload nor the removal list names
        // and which must come through untouched.
        old_files_ = {{"TheQuorrel", fake_game("one", notes())},
                      {"_internal/gamedata.pak", "old pack"},
                      {"_internal/old.dat", "stale"},
                      {"config/settings.json", "{\"mine\": true}"}};
        new_files_ = {{"TheQuorrel", fake_game("two", notes())},
                      {"_internal/gamedata.pak", "the new, longer pack"},
                      {"_internal/hrtf/new.mhr", "new data set"}};
        for (const auto& [path, bytes] : old_files_) put(install_ / path, bytes);
        make_executable(install_ / "TheQuorrel");
        for (const auto& [path, bytes] : new_files_) put(staging_ / "payload" / path, bytes);
        make_executable(staging_ / "payload" / "TheQuorrel");
        remove_ = {"_internal/old.dat"};
    }

    // Kept outside the game and updates folders, so replacing the one or deleting the other cannot
    // take the notes along.
    fs::path notes() const { return dir_.path() / "started.txt"; }

    // Reads attempts_ when called, so a test has to set it before prepare for it to reach the
    // script.
    HandoffTarget target(std::int64_t pid, const std::vector<std::string>& restart_args = {}) const {
        return {pid,
                install_,
                install_ / "TheQuorrel",
                restart_args,
                updates_ / "update.log",
                "TheQuorrel",
                "2026-02-01",
                "2026-01-01",
                attempts_};
    }

    // Backs up and writes the script as the game would, for a game that is
    // a short-lived child left unreaped, as a parent may.
    fs::path prepare(const std::vector<std::string>& restart_args = {}) {
        // The same removal list goes to all three calls. The backup has to be taken while the old
        // files are still installed, and the script is written last.
        write_ready(staging_, "2026-02-01", remove_);
        back_up(staging_, install_, remove_);
        // Started before the script is written because its process id becomes part of the target.
        // The 0.3 seconds leave the script a live process to wait for.
        game_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sleep", "0.3"},
                                               std::map<std::string, std::string>{});
        return write_handoff(staging_, remove_, target(game_->pid(), restart_args));
    }

    // Runs the script to its end (none when it was killed) and gives the
    // restarted game a moment to make its note.
    std::optional<int> run_script(const fs::path& script, const std::vector<std::string>& args = {},
                                  const std::string& kill_at = "") {
        // The variable names the step at which the script is to be stopped; the empty default
        // leaves it to run through.
        std::vector<std::string> argv = {"/usr/bin/env", "QUORREL_TEST_HANDOFF_KILL_AT=" + kill_at, "/bin/sh",
                                         script.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto result = run_command(argv, 120);
        // A killed script starts no game here that is worth waiting for, so the wait below is
        // skipped.
        if (!result) return std::nullopt;
        // Waits at most 100 times 50 ms, five seconds, and stops at the first text in the notes.
        // Notes left from an earlier run would end the wait at once. Running out of time is no
        // failure here; the test's own check of the notes shows it.
        for (int i = 0; i < 100 && slurp(notes()).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return result->exit_code;
    }

    int run(const std::vector<std::string>& restart_args = {}) {
        // -1 stands for a run without a result, so it matches neither 0, the update is in, nor 1,
        // the old files are back.
        return run_script(prepare(restart_args)).value_or(-1);
    }

    // What the next start does with a journal left unfinished: the script
    // again, told to finish the job.
    std::optional<int> resume(const fs::path& script) {
        // Passes the id of the child made by the last prepare, so prepare must have run before.
        return run_script(script, {"resume", std::to_string(game_->pid())});
    }

    // Empty while no log has been written, since slurp gives an empty string for a file it cannot
    // read.
    std::string log() const { return slurp(updates_ / "update.log"); }

    // Walks new_files_, so a test that stages more files must add them there to have them checked.
    // The execute bit is looked at separately because equal bytes say nothing about it.
    void expect_new_installed() const {
        expect_no_leftovers();
        for (const auto& [path, bytes] : new_files_) EXPECT_EQ(slurp(install_ / path), bytes) << path;
        EXPECT_NE(fs::status(install_ / "TheQuorrel").permissions() & fs::perms::owner_exec, fs::perms::none);
        EXPECT_FALSE(fs::exists(install_ / "_internal/old.dat"));
        EXPECT_EQ(slurp(install_ / "config/settings.json"), "{\"mine\": true}");
        EXPECT_FALSE(fs::exists(staging_)) << "the staging folder is deleted after a hand-off that worked";
    }

    // Exactly the old game: every old file as it was, nothing the update added.
    void expect_old_installed() const {
        expect_no_leftovers();
        for (const auto& [path, bytes] : old_files_) EXPECT_EQ(slurp(install_ / path), bytes) << path;
        for (const auto& [path, bytes] : new_files_) {
            // A path in both lists was a replacement and has been compared above; one found just
            // in the new list must be gone again.
            const bool old = std::any_of(old_files_.begin(), old_files_.end(),
                                         [&](const auto& f) { return f.first == path; });
            if (!old) {
                // Asks for a regular file, not for mere existence, so a folder that a test put in
                // the way under that name is accepted.
                EXPECT_FALSE(fs::is_regular_file(install_ / path)) << path << " was added and stays";
            }
        }
        EXPECT_FALSE(fs::exists(install_ / "_internal/hrtf")) << "the folder the update made stays";
    }

    // Looks for the marker in the whole path, so a leftover folder is caught as well as a leftover
    // file.
    void expect_no_leftovers() const {
        for (const auto& entry : fs::recursive_directory_iterator(install_))
            EXPECT_EQ(entry.path().string().find(".handoff-new"), std::string::npos) << entry.path();
    }

    // Declared first and so destroyed last: the folder is removed after game_ has been destroyed.
    TempDir dir_{"handoff"};
    // How many tries the script gets before it goes back to the old files; a smaller number ends a
    // failing run sooner.
    int attempts_ = 20;
    std::unique_ptr<ChildProcess> game_;
    fs::path base_, install_, updates_, staging_;
    std::vector<std::pair<std::string, std::string>> old_files_, new_files_;
    std::vector<std::string> remove_;
};

TEST_F(Handoff, PutsTheUpdateInAndStartsTheNewGame) {
    ASSERT_EQ(run({"--after", "a b"}), 0) << log();
    expect_new_installed();
    // The exact text also shows that the game was started once and from the install folder.
    EXPECT_EQ(slurp(notes()), "two|--after a b|" + install_.string() + "\n");
    const std::string text = log();
    const auto waiting = text.find(" hand-off: waiting for the game to close\n");
    const auto installed = text.find(" hand-off: installed; starting the game\n");
    ASSERT_NE(waiting, std::string::npos) << text;
    ASSERT_NE(installed, std::string::npos) << text;
    EXPECT_LT(waiting, installed);
    // A run that meets no obstacle must log no failed attempt.
    EXPECT_EQ(text.find("attempt"), std::string::npos) << text;
    // "2026-12-14 13:01:02 hand-off: ...": the stamp the updater's own lines carry.
    EXPECT_EQ(text.find(" hand-off: "), 19u) << text;
}

TEST_F(Handoff, BackUpKeepsTheReplacedAndRemovedFilesWithTheirTimes) {
    // Thirty hours back, so a copy that got the current time could not pass for one that kept the
    // old time.
    const auto then = fs::last_write_time(install_ / "_internal/old.dat") - std::chrono::hours(30);
    fs::last_write_time(install_ / "_internal/old.dat", then);
    const fs::path backup = back_up(staging_, install_, remove_);
    EXPECT_EQ(slurp(backup / "TheQuorrel"), old_files_[0].second);
    EXPECT_EQ(slurp(backup / "_internal/gamedata.pak"), "old pack");
    EXPECT_EQ(slurp(backup / "_internal/old.dat"), "stale");
    EXPECT_EQ(fs::last_write_time(backup / "_internal/old.dat"), then);
    EXPECT_FALSE(fs::exists(backup / "_internal/hrtf/new.mhr")) << "nothing installed to keep";
    // The settings are neither replaced nor removed, so the backup has no business with them.
    EXPECT_FALSE(fs::exists(backup / "config"));
}

TEST_F(Handoff, RetriesWhileAFileIsHeldThenSucceeds) {
    // A folder where the new pack must go stands in for a file some other
    // program holds; it goes away after a moment.
    fs::remove(install_ / "_internal/gamedata.pak");
    // put makes the parent folders, which turns gamedata.pak itself into a folder with one file
    // inside.
    put(install_ / "_internal/gamedata.pak/held", "x");
    std::thread release([&] {
        // The clock starts before run(), so these 2.5 seconds must outlast the backup, the
        // 0.3-second child and the first attempt. A shorter wait could clear the way before any
        // attempt fails.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        fs::remove_all(install_ / "_internal/gamedata.pak");
    });
    const int code = run();
    // Joined before the ASSERT: a failed ASSERT leaves the test at once, and destroying a thread
    // that was not joined would end the whole program.
    release.join();
    ASSERT_EQ(code, 0) << log();
    expect_new_installed();
    const std::string text = log();
    EXPECT_NE(text.find("hand-off: attempt 1 failed: "), std::string::npos) << text;
    EXPECT_NE(text.find("gamedata.pak is a folder"), std::string::npos) << text;
    EXPECT_NE(text.find("hand-off: installed; starting the game"), std::string::npos) << text;
    EXPECT_EQ(text.find("putting the old files back"), std::string::npos) << text;
    EXPECT_EQ(slurp(notes()).substr(0, 4), "two|");
}

TEST_F(Handoff, ThatCannotFinishPutsTheOldFilesBackAndStartsTheOldGame) {
    // The pack's place stays taken for good, after the new program is already in.
    fs::remove(install_ / "_internal/gamedata.pak");
    put(install_ / "_internal/gamedata.pak/held", "x");
    // The obstacle is now what the old installation holds at this place; index 1 is the pack's
    // entry in lay_out.
    old_files_[1] = {"_internal/gamedata.pak/held", "x"};
    ASSERT_EQ(run(), 1) << log();
    for (const auto& [path, bytes] : old_files_) EXPECT_EQ(slurp(install_ / path), bytes) << path;
    // No restart arguments were given, so the middle part of the note is empty.
    EXPECT_EQ(slurp(notes()), "one||" + install_.string() + "\n");
    const std::string text = log();
    // Together with the next check this pins the limit: attempts_ is 20, so the twentieth failure
    // is logged and a twenty-first is not.
    EXPECT_NE(text.find("hand-off: attempt 20 failed: "), std::string::npos) << text;
    EXPECT_EQ(text.find("attempt 21"), std::string::npos) << text;
    EXPECT_NE(text.find("hand-off: could not put the update in; putting the old files back"),
              std::string::npos);
    EXPECT_EQ(text.find("installed; starting the game"), std::string::npos) << text;
    // Still staged and whole, so the next start offers it again.
    const PendingUpdate pending = pending_update(updates_, "2026-01-01");
    // An ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(pending.folder);
    EXPECT_EQ(*pending.folder, staging_);
}

// The script stopped dead at each of its steps in turn, then finished by the
// next start: the game folder is always exactly one version afterwards, and
// until then the staging folder and its backup are neither offered nor
// cleared away.
TEST_F(Handoff, KilledAtAnyStepIsFinishedByTheNextStart) {
    struct Case {
        const char* name;
        bool forward_fails;  // a folder stands where a new file must go, for good
    };
    // One pass where the update can go in and one where the script has to turn back, so that the
    // steps of the way back are hit as well.
    for (const Case c : {Case{"forward", false}, Case{"back", true}}) {
        int kills = 0;
        // Has no end condition: once step lies beyond the script's last step nothing kills it,
        // run_script returns an exit code and the loop breaks.
        for (int step = 1;; ++step) {
            SCOPED_TRACE(std::string(c.name) + ", killed at step " + std::to_string(step));
            // Undoes what the step before did to the folders and to old_files_.
            lay_out("games");
            // lay_out leaves the notes alone, and an old note would make run_script stop waiting
            // too early and could be taken for this round's.
            fs::remove_all(notes());
            // With one attempt the failing case turns back straight away, without repeated tries
            // adding to the steps.
            attempts_ = 1;
            // Has to come after lay_out, which would delete it, and before prepare, so that the
            // obstacle is there when the backup is made.
            if (c.forward_fails) put(install_ / "_internal/hrtf/new.mhr/held", "x");
            const fs::path script = prepare();
            const auto first = run_script(script, {}, std::to_string(step));
            // A value means that the script reached its end and this step number was never hit, so
            // the run must look like an undisturbed one.
            if (first) {
                EXPECT_EQ(*first, c.forward_fails ? 1 : 0) << log();
                break;
            }
            ++kills;
            const HandoffJournal journal = read_journal(staging_);
            if (step == 1) {
                // Killed before its first record: nothing was touched, the update is still on offer.
                EXPECT_EQ(journal.state, HandoffJournal::State::none);
                EXPECT_EQ(pending_update(updates_, "2026-01-01").folder, staging_);
                expect_no_leftovers();
                continue;
            }
            // From the second step on the first record is written, so the journal must show both
            // versions and an unfinished state.
            ASSERT_TRUE(journal.unfinished()) << slurp(staging_ / JOURNAL_FILE);
            EXPECT_EQ(journal.new_tag, "2026-02-01");
            EXPECT_EQ(journal.old_tag, "2026-01-01");
            EXPECT_FALSE(pending_update(updates_, "2026-01-01").folder) << "offered while half put in";
            // Whichever program is in the folder now, the clean-up keeps what the journal needs.
            for (const char* running : {"2026-01-01", "2026-02-01"}) clean_up_staging(updates_, running);
            // Without the backup the resumed script could not go back to the old version.
            ASSERT_TRUE(fs::exists(staging_ / "backup" / "TheQuorrel"));

            // No step is named this time, so the resumed script runs to its end.
            const auto second = resume(script);
            ASSERT_TRUE(second) << log();
            if (c.forward_fails) {
                EXPECT_EQ(*second, 1) << log();
                // The folder in the way was never the update's.
                old_files_.push_back({"_internal/hrtf/new.mhr/held", "x"});
                // expect_old_installed does not fit here: it wants _internal/hrtf gone, but that
                // folder holds the obstacle and has to stay.
                expect_no_leftovers();
                for (const auto& [path, bytes] : old_files_) EXPECT_EQ(slurp(install_ / path), bytes) << path;
                // The staging folder is still there after going back, so its journal can be read;
                // after a success it is deleted.
                EXPECT_EQ(read_journal(staging_).state, HandoffJournal::State::restored);
                EXPECT_EQ(slurp(notes()).substr(0, 4), "one|");
            } else {
                EXPECT_EQ(*second, 0) << log();
                expect_new_installed();
                EXPECT_EQ(slurp(notes()).substr(0, 4), "two|");
            }
            EXPECT_NE(log().find("hand-off: finishing the update that was interrupted"), std::string::npos);
        }
        // begin, run, each file, the removal, the program, the last record, and more going back.
        EXPECT_GE(kills, c.forward_fails ? 8 : 7) << c.name;
    }
}

TEST_F(Handoff, ThatCannotPutAFileInPutsEveryFileBackAndRemovesWhatItAdded) {
    // The second attempt meets the files that the first one already put in.
    attempts_ = 2;
    // The pack and the data set go in; the last new file never can.
    new_files_.push_back({"_internal/zz/last.dat", "new too"});
    put(staging_ / "payload/_internal/zz/last.dat", "new too");
    // Like the pack's obstacle above, this makes last.dat a folder, which stays in place
    // throughout the run.
    put(install_ / "_internal/zz/last.dat/held", "x");
    ASSERT_EQ(run(), 1) << log();
    // Added after the run, for the check alone: the obstacle counts as part of the old
    // installation, while last.dat, which never went in, leaves the new list.
    old_files_.push_back({"_internal/zz/last.dat/held", "x"});
    new_files_.pop_back();
    expect_old_installed();
    EXPECT_EQ(read_journal(staging_).state, HandoffJournal::State::restored);
    EXPECT_EQ(slurp(notes()), "one||" + install_.string() + "\n");
    EXPECT_NE(log().find("hand-off: the old files are back; starting the game"), std::string::npos) << log();
}

TEST_F(Handoff, AStagedFileChangedAfterTheDownloadIsNeverPutIn) {
    const fs::path script = prepare();
    // Changed after the script was written, and with the same length: just the last letter
    // differs, so comparing sizes would not notice.
    put(staging_ / "payload/_internal/gamedata.pak", "the new, longer pacK");
    ASSERT_EQ(run_script(script), 1) << log();
    expect_old_installed();
    EXPECT_NE(log().find("the staged _internal/gamedata.pak is not whole; putting the old files back"),
              std::string::npos)
        << log();
}

// A real full disk: the game folder on a small memory file system of its
// own, mounted in a user namespace so that no special rights are needed.
TEST_F(Handoff, AFullDiskPutsTheOldGameBack) {
    const auto unshare = testing_support::find_program("unshare");
    if (!unshare) GTEST_SKIP() << "no unshare";
    // Tries a real mount instead of asking for rights. It covers the test folder, but in a mount
    // namespace of its own, so it is gone when the shell ends and the test's view never changes.
    const auto probe = run_command({*unshare, "-rm", "/bin/sh", "-c",
                                    "mount -t tmpfs -o size=64k none " + sh_quote(dir_.path().string())},
                                   30);
    if (!probe || probe->exit_code != 0) GTEST_SKIP() << "this machine lets no user mount a file system";

    // The new pack does not fit beside the old one; the small added file does.
    new_files_ = {{"TheQuorrel", fake_game("two", notes())},
                  {"_internal/a_new.dat", "added"},
                  {"_internal/gamedata.pak", std::string(700 * 1024, 'n')}};
    // On a 1 MiB disk the old pack takes 400 KiB and the new one needs 700 KiB: 1100 KiB together
    // is more than the 1024 there are, though either fits alone.
    old_files_[1] = {"_internal/gamedata.pak", std::string(400 * 1024, 'o')};
    // Clears the payload made by lay_out, whose data set is not in the new list.
    fs::remove_all(staging_ / "payload");
    for (const auto& [path, bytes] : new_files_) put(staging_ / "payload" / path, bytes);
    put(install_ / "_internal/gamedata.pak", old_files_[1].second);
    attempts_ = 1;
    // Runs while the old game is still at its usual path, since the backup is read from there; the
    // folder is moved away afterwards.
    const fs::path script = prepare();
    const fs::path image = dir_.path() / "image";
    // The game moves aside and an empty folder takes its place as the mount point. The script was
    // written for this path, so the small disk must appear exactly here.
    fs::rename(install_, image);
    fs::create_directories(install_);
    // The memory disk vanishes with the namespace, so the result is copied out to the image before
    // the shell ends. The script's exit code is saved first, because rm and cp would overwrite it.
    const std::string inside =
        "mount -t tmpfs -o size=1m none \"$1\" && cp -a \"$2/.\" \"$1\" && /bin/sh \"$3\"; "
        "code=$?; rm -rf \"$2\"; cp -a \"$1\" \"$2\"; exit $code";
    // The word "sh" fills $0, so the three paths arrive as $1 to $3 and need no quoting inside the
    // command text.
    const auto r = run_command(
        {*unshare, "-rm", "/bin/sh", "-c", inside, "sh", install_.string(), image.string(), script.string()},
        120);
    ASSERT_TRUE(r) << log();
    EXPECT_EQ(r->exit_code, 1) << log();
    // Outside the namespace this is still the empty mount point; the copied-out result takes its
    // name, so the usual paths work again.
    fs::remove_all(install_);
    fs::rename(image, install_);
    expect_no_leftovers();
    for (const auto& [path, bytes] : old_files_) EXPECT_EQ(slurp(install_ / path), bytes) << path;
    // This file is small enough for the disk, so lack of room alone does not explain its absence.
    EXPECT_FALSE(fs::exists(install_ / "_internal/a_new.dat"));
    EXPECT_EQ(read_journal(staging_).state, HandoffJournal::State::restored);
    EXPECT_NE(log().find("No space left on device"), std::string::npos) << log();
}

TEST_F(Handoff, NoNameRunsACommand) {
    // Holds both kinds of quotes, command substitutions, a glob, a backslash, a line end and
    // multi-byte characters. It has no slash, as it must serve as a single folder name.
    const std::string hostile =
        "it's \"q\" $(touch pwned) `touch pwned` ; & | * ? [a] \\ ~ caf\xC3\xA9 \xF0\x9F\x98\x80\nnext";
    // Lays everything out again so that the install, updates and staging paths, and with them the
    // script's own path, all contain the text.
    lay_out(hostile);
    const std::string odd = "_internal/" + hostile + ".dat";
    put(staging_ / "payload" / odd, "odd");
    new_files_.push_back({odd, "odd"});
    put(install_ / "_internal/$(touch pwned)'.old", "stale too");
    // The removal list is read by prepare, so the entry has to be there before run.
    remove_.push_back("_internal/$(touch pwned)'.old");
    ASSERT_EQ(run({hostile, "$HOME"}), 0) << log();
    expect_new_installed();
    EXPECT_FALSE(fs::exists(install_ / "_internal/$(touch pwned)'.old"));
    // $HOME must reach the game as these five characters and not as the value of the variable.
    EXPECT_EQ(slurp(notes()), "two|" + hostile + " $HOME|" + install_.string() + "\n");
    // A command that did run would leave a file called pwned in its working directory, so both the
    // test folder and the test program's own directory are searched. The odd names above merely
    // contain the word and do not match.
    EXPECT_FALSE(tree_holds(dir_.path(), "pwned"));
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
    // With no program of the configured name in the game folder, the answer is the running
    // executable, here the test program.
    EXPECT_EQ(Updater(setup).restart_target(), fs::read_symlink("/proc/self/exe"));
}

TEST_F(Handoff, AnEmptyDownloadIsNotHandedOver) {
    UpdaterSetup setup;
    setup.install_dir = install_;
    setup.updates_dir = updates_;
    setup.game_exe = "TheQuorrel";
    fs::remove_all(staging_ / "payload");
    // A folder without a file in it: the payload exists, yet there is nothing to install.
    fs::create_directories(staging_ / "payload" / "_internal");
    try {
        Updater(setup).apply(staging_, remove_);
        FAIL() << "an empty payload was handed over";
    } catch (const UpdateError& e) {
        EXPECT_STREQ(e.what(), "the downloaded update is empty. Check for updates again");
    }
    // The error must come before anything is written or removed: no script in the staging folder,
    // and the file on the removal list still installed.
    EXPECT_FALSE(fs::exists(staging_ / handoff_script_name()));
    EXPECT_EQ(slurp(install_ / "_internal/old.dat"), "stale");
}

// What a start does with the journal an earlier hand-off left, each case
// once and then again at the start after it.
TEST(SettleHandoff, FinishesReportsOrLeavesAloneAsTheJournalSays) {
    using Kind = SettledHandoff::Kind;
    TempDir dir{"settle"};
    const fs::path staging = dir.path() / "updates" / "2026-02-01";
    const fs::path script = staging / handoff_script_name();
    UpdaterSetup setup;
    setup.install_dir = dir.path() / "game";
    setup.updates_dir = dir.path() / "updates";
    const Updater updater(setup);
    // Process 1 exists on a running Linux system but is not this hand-off, so a live process id
    // alone must not make the journal count as busy.
    const std::string begun = "begin 2026-02-01 2026-01-01\nrun 1\n";
    struct Case {
        std::string journal;
        Kind first, then;
    };
    // A journal without its begin line is ignored. A restored update is reported once and then
    // left alone, while a stuck one is reported first and taken up again at the next start.
    const Case cases[] = {
        {"", Kind::nothing, Kind::nothing},
        {"run 1\n", Kind::nothing, Kind::nothing},
        {begun, Kind::resumed, Kind::resumed},
        {begun + "back\n", Kind::resumed, Kind::resumed},
        {begun + "installed\n", Kind::nothing, Kind::nothing},
        {begun + "back\nrestored\n", Kind::restored, Kind::nothing},
        {begun + "back\nstuck cp: No space left on device\n", Kind::stuck, Kind::resumed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.journal);
        fs::remove_all(dir.path() / "updates");
        put(staging / JOURNAL_FILE, c.journal);
        // Writes the arguments it gets into a file beside itself, which shows whether and how it
        // was started.
        put(script, "#!/bin/sh\nprintf '%s ' \"$@\" > \"$(dirname \"$0\")/args\"\n");
        // The journal is not written anew between the two starts, so the second one sees what the
        // first left behind.
        for (const Kind expected : {c.first, c.then}) {
            // Removed so that the arguments of the first start cannot pass for those of the
            // second.
            fs::remove(staging / "args");
            const SettledHandoff settled = updater.settle_handoff();
            EXPECT_EQ(settled.kind, expected);
            if (expected == Kind::resumed) {
                // settle_handoff may return before the script has written its file, so this polls
                // for up to five seconds.
                for (int i = 0; i < 100 && slurp(staging / "args").empty(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                // The format puts a space after each argument, hence the one at the end. The id is
                // that of this test program, the process that called settle_handoff.
                EXPECT_EQ(slurp(staging / "args"), "resume " + std::to_string(getpid()) + " ");
            }
            if (expected == Kind::restored) {
                EXPECT_EQ(settled.new_tag, "2026-02-01");
                EXPECT_EQ(settled.old_tag, "2026-01-01");
            }
            if (expected == Kind::stuck) {
                EXPECT_EQ(settled.why, "cp: No space left on device");
            }
        }
    }

    // A hand-off still at work is left to finish.
    fs::remove_all(dir.path() / "updates");
    // Sleeps far longer than the checks below take, so the process is still alive when the journal
    // is judged.
    put(script, "#!/bin/sh\nsleep 30\n");
    ChildProcess running({"/bin/sh", script.string()}, {});
    // Written after the start, because the record has to carry the real process id.
    put(staging / JOURNAL_FILE, "begin 2026-02-01 2026-01-01\nrun " + std::to_string(running.pid()) + "\n");
    // A new child can show its parent's command line until it has switched to the shell. Judging
    // the journal before that could take it for some other process, so this waits up to two
    // seconds for the script's name to appear.
    for (int i = 0; i < 100 && slurp("/proc/" + std::to_string(running.pid()) + "/cmdline").find("apply") ==
                                   std::string::npos;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(updater.settle_handoff().kind, Kind::busy);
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
        // printf repeats its format for each further argument, so a text split in two would give
        // "a|b|" and not "a b|". The bar also keeps line ends at the end of a text visible.
        const auto r = run_command({"/bin/sh", "-c", "printf '%s|' " + sh_quote(text)}, 10);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->output, text + "|") << text;
    }
}

TEST(PowershellQuote, DoublesEverySingleQuote) {
    // The outer quotes come on top of the doubling: two single quotes become four, and with the
    // outer pair six. Dollar signs, backticks and double quotes stay as they are, since they mean
    // nothing inside a single-quoted PowerShell text.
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

TEST(PowershellHandoff, WritesEveryParameterAsASingleQuotedText) {
    HandoffParams p;
    p.pid = 4242;
    p.install_dir = "C:\\Users\\Ann\\Player's Games\\The Quorrel";
    p.payload_dir = "C:\\Users\\Ann\\AppData\\Local\\The Quorrel\\updates\\2026-02-01\\payload";
    p.backup_dir = "C:\\Users\\Ann\\AppData\\Local\\The Quorrel\\updates\\2026-02-01\\backup";
    p.staging_dir = "C:\\Users\\Ann\\AppData\\Local\\The Quorrel\\updates\\2026-02-01";
    p.restart = "C:\\Users\\Ann\\Player's Games\\The Quorrel\\The Quorrel.exe";
    p.log_file = "C:\\Users\\Ann\\AppData\\Local\\The Quorrel\\updates\\update.log";
    p.new_tag = "2026-02-01";
    p.old_tag = "2026-01-01";
    // The three fields are path, new digest and old digest. The second file has no old one, so
    // going back has to take it out and not restore it.
    p.files = {{"_internal/caf\xC3\xA9 'n' x.pak", "aa", "bb"},
               {"_internal/new/added.dat", "cc", std::nullopt}};
    p.program = HandoffFile{"The Quorrel.exe", "dd", "ee"};
    p.remove = {{"_internal/old.dat", "", "ff"}};
    // A folder the update creates; going back may remove it after the added file inside is gone.
    p.added_dirs = {"_internal/new"};
    const std::string script = powershell_handoff(p);
    // Whole lines, line ends included, so an extra or missing character fails. Slashes in the file
    // names have become backslashes. The argument list and the attempt count were not set above,
    // so these lines also pin their defaults.
    for (const std::string line : {
             "param([switch]$Resume, [long]$WaitPid = 0)\n",
             "$gamePid = 4242\n",
             "$install = 'C:\\Users\\Ann\\Player''s Games\\The Quorrel'\n",
             "$exe = 'C:\\Users\\Ann\\Player''s Games\\The Quorrel\\The Quorrel.exe'\n",
             "$arguments = @()\n",
             "$logFile = 'C:\\Users\\Ann\\AppData\\Local\\The Quorrel\\updates\\update.log'\n",
             "$attempts = 20\n",
             // The program goes in after everything else, and back last too.
             "function Put-In {\n    Put '_internal\\caf\xC3\xA9 ''n'' x.pak' 'aa'\n    Put "
             "'_internal\\new\\added.dat' "
             "'cc'\n    Drop '_internal\\old.dat'\n    Put 'The Quorrel.exe' 'dd'\n}\n",
             "function Put-Back {\n    Unadd '_internal\\new\\added.dat'\n    Restore "
             "'_internal\\caf\xC3\xA9 ''n'' "
             "x.pak' 'bb'\n    Restore '_internal\\old.dat' 'ff'\n    Remove-Folder '_internal\\new'\n    "
             "Restore "
             "'The Quorrel.exe' 'ee'\n}\n",
         })
        EXPECT_NE(script.find(line), std::string::npos) << line;
    // The script's parameters come first, as PowerShell requires.
    EXPECT_EQ(script.find("param("), script.find('\n') + 1);
    // These are fragments, so the code around them may change; the wording of the log and of the
    // journal records may not.
    for (const std::string message :
         {"'waiting for the game to close'", "('attempt ' + $n + ' failed: ' + $_.Exception.Message)",
          "('incomplete: ' + $name)", "'could not put the update in; putting the old files back'",
          "'installed; starting the game'", "' hand-off: '", "'yyyy-MM-dd HH:mm:ss'", "-lt 900",
          "('begin ' + $newTag + ' ' + $oldTag)", "Note 'installed'", "Note 'restored'", "Note 'back'",
          "'finishing the update that was interrupted'", "exit 1"})
        EXPECT_NE(script.find(message), std::string::npos) << message;
}

}  // namespace
}  // namespace quorrel
