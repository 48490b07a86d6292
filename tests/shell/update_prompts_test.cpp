// The update dialogues as a player meets them: keys from a script, speech to
// a recorder, and a real update service talking to the test server on
// 127.0.0.1. The hand-off itself is stood in for: starting it for real would
// wait for this test program to end.

#include "shell/update_prompts.h"

#include <gtest/gtest.h>

#include <functional>

#include <sstream>
#include <thread>

#include "game/game.h"
#include "input/key_map.h"
#include "input/pad_map.h"
#include "input/scripted_input.h"
#include "save/settings.h"
#include "shell/app.h"
#include "shell/frame_clock.h"
#include "shell/screens.h"
#include "sound/fake_bank.h"
#include "speech/reporter.h"
#include "update/update_fixture.h"
#include "update/update_service.h"
#include "update/version.h"
#include "util/errors.h"

namespace quorrel {
namespace {

namespace fs = std::filesystem;
using testing_support::UpdateFixture;
using Said = std::vector<std::string>;

const std::string NOT_NOW = "Not now. It will be offered again the next time you start the game.";
const std::string CHANGES = "Faster footsteps. Quieter wind.";

// Each sentence with the frame-clock time it was said at.
struct Recorder : NullSpeech {
    // Points at a test's own time variable. While it is null, sentences are stamped 0.0.
    const double* now = nullptr;
    // The progress test reads times[i] as the moment of spoken[i], so both lists must grow
    // together. Clearing only `spoken`, as some tests do, breaks that pairing.
    std::vector<double> times;
    bool busy = false;  // still speaking what it was given
    bool speak(const std::string& text, bool interrupt) override {
        times.push_back(now ? *now : 0.0);
        return NullSpeech::speak(text, interrupt);
    }
    // Lets a test hold a sentence as unfinished and release it later, which decides when the
    // reporter may go on to the next.
    std::optional<bool> speaking() override { return busy; }
};

// Tests queue key presses first and then call a dialogue, which returns when it is over; what was
// said, printed and handed over is read afterwards. Member order matters: `input` is built from
// the two maps and `menu_bank` from `sounds`, so those must be declared before them.
class Prompts : public UpdateFixture {
protected:
    KeyMap keymap = KeyMap::load(dir_.path() / "keys.json");
    PadMap padmap = PadMap::load(dir_.path() / "controller.json");
    ScriptedInput input{{}, keymap, padmap};
    // Not owned. The recorder belongs to `rep` after SetUp, so this pointer is good only as long
    // as `rep` lives.
    Recorder* speech = nullptr;
    std::ostringstream printed;
    std::unique_ptr<Reporter> rep;
    SimClock sounds;
    FakeBank menu_bank{sounds, dir_.path().string()};
    std::unique_ptr<Game> game;
    Settings settings{dir_.path() / "settings.json"};
    std::unique_ptr<UpdateService> service;
    App app;
    // Script time of the next queued key; the helpers below move it on by 1.0 each time.
    double t = 1.0;
    // What app.may_update answers: whether this copy may update and, if not, the reason to be
    // spoken.
    std::pair<bool, std::string> may = {true, ""};
    // The staging folder and the files to remove, one entry for each hand-off asked for. Empty
    // means no dialogue got that far.
    std::vector<std::pair<fs::path, std::vector<std::string>>> handed;

    void SetUp() override {
        auto recorder = std::make_unique<Recorder>();
        // Taken before the move on the next line, which leaves `recorder` null.
        speech = recorder.get();
        rep = std::make_unique<Reporter>(std::move(recorder), Console{&printed, nullptr});
        GameSetup game_setup;
        game_setup.bundle = dir_.path().string();
        game_setup.menu_bank = &menu_bank;
        game = std::make_unique<Game>(std::move(game_setup));
        service = std::make_unique<UpdateService>(Updater(setup()));
        app.rep = rep.get();
        app.keymap = &keymap;
        app.padmap = &padmap;
        app.src = &input;
        app.game = game.get();
        app.settings = &settings;
        app.updates = service.get();
        // Reads `may` at each call, so a test can change the answer between two dialogues.
        app.may_update = [this] { return may; };
        // Returning normally counts as a hand-off that has begun, and app.restarting then becomes
        // true. A test that needs a failure puts in a function that throws.
        app.hand_off = [this](const fs::path& staging, const std::vector<std::string>& remove) {
            handed.emplace_back(staging, remove);
        };
    }

    void press(const char* action) {
        input.tap(action, t);
        t += 1.0;
    }
    // Starting from t = 1.0, both actions go down at 1.0 and up at 1.05, and the next key is
    // queued for 2.0.
    void choose_first_row() {
        for (const char* a : {"confirm", "skip"}) input.add({a, "down", t});
        for (const char* a : {"confirm", "skip"}) input.add({a, "up", t + 0.05});
        t += 1.0;
    }
    // Relies on the menu opening on its first row, so that one step down reaches the second.
    void choose_second_row() {
        press("menu_down");
        choose_first_row();
    }

    const Said& said() const { return speech->spoken; }
    bool heard(const std::string& text) const {
        for (const std::string& s : said())
            if (s.find(text) != std::string::npos) return true;
        return false;
    }
    // One sentence to a line, for failure messages and for comparing everything said at once;
    // silence gives an empty string.
    std::string all_said() const {
        std::string out;
        for (const std::string& s : said()) out += s + "\n";
        return out;
    }

    // Asks the server through an Updater of its own, so `service` neither becomes busy nor holds a
    // result. The feed must offer a newer version, because value() throws when there is none.
    Release newer() const { return Updater(setup()).check().value(); }

    // A download finished earlier and not yet put in.
    fs::path stage() const {
        // Nothing of this Updater needs to outlive the call: the download stays on disk, where
        // another one made from the same setup finds it as the pending update.
        const Updater updater(setup());
        Plan plan = updater.build_plan(newer());
        return updater.download(plan);
    }
};

// White space runs become one space and the ends are trimmed. A text of exactly 600 characters
// stays whole; a longer one is cut at the last space within the first 600 and gets three dots.
TEST(SpokenChanges, IsOneLineCutAtAWord) {
    const std::string word = "word ";
    std::string long_text;
    while (long_text.size() < 700) long_text += word;
    // 600 characters are exactly 120 times "word ", so the last space is at index 599. Cutting
    // there leaves 599 characters before the dots.
    std::string expected_cut = long_text.substr(0, 600);
    expected_cut = expected_cut.substr(0, expected_cut.rfind(' ')) + "...";
    // Without a space to go back to, the cut falls at 600 characters, in the middle of the word.
    const std::string unbroken(650, 'x');
    // The limit counts characters, not bytes: 599 letters and the first two-byte character make
    // 600. That character must come through unsplit and the second is dropped.
    const std::string accented = std::string(599, 'a') + "\xC3\xA9\xC3\xA9";  // 601 characters
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"  \r\n ", ""},
        {"Faster footsteps.\r\nQuieter\t\twind.\n", "Faster footsteps. Quieter wind."},
        {std::string(600, 'y'), std::string(600, 'y')},
        {long_text, expected_cut},
        {unbroken, std::string(600, 'x') + "..."},
        {accented, std::string(599, 'a') + "\xC3\xA9..."},
    };
    for (const auto& [text, spoken] : cases) EXPECT_EQ(spoken_changes(text), spoken) << text.substr(0, 40);
}

// The start's one sentence about what an earlier hand-off left, and whether
// the game goes at once so that a hand-off can finish.
TEST_F(Prompts, TheStartSaysWhatAnEarlierHandOffLeft) {
    const fs::path staging = updates() / "2026-02-01";
    // Names the version going in, then the one already in place. The cases add different endings
    // to these lines.
    const std::string begun = "begin 2026-02-01 2026-01-01\nrun 1\n";
    struct Case {
        std::string journal;
        std::string says;
        bool quits;
    };
    // The journal's last line decides the outcome. "installed" needs no word, "restored" says
    // which version is still there, and "stuck" asks for another start, blaming the disk only when
    // the error says it is full. A journal that begins but has no ending is the one case where the
    // game must quit.
    const Case cases[] = {
        {"", "", false},
        {begun + "installed\n", "", false},
        {begun + "back\nrestored\n",
         "The update to version 2026-02-01 could not be put in, so you still have version 2026-01-01.",
         false},
        {begun + "back\nstuck cp: error writing 'x': No space left on device\n",
         "The last update could neither finish nor be undone because the disk is full. Free some space, then "
         "start the game again.",
         false},
        {begun + "back\nstuck rm: cannot remove 'x': Permission denied\n",
         "The last update could neither finish nor be undone. Start the game again to try once more.", false},
        {begun,
         "The last update was interrupted. It is being finished now, and the game will start again in a "
         "moment.",
         true},
    };
    const Updater updater(setup());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.journal);
        // Removes what the case before left behind, so that each journal is judged alone.
        fs::remove_all(updates());
        testing_support::put(staging / "handoff.journal", c.journal);
        // Running this script succeeds and changes nothing.
        testing_support::put(staging / "apply.sh", "#!/bin/sh\n");
        speech->spoken.clear();
        EXPECT_EQ(settle_interrupted_update(*rep, updater), c.quits);
        EXPECT_EQ(all_said(), c.says.empty() ? "" : c.says + "\n");
    }
}

TEST_F(Prompts, CheckNowOffersTheNewerVersionWithItsChanges) {
    // The player's keys come once the check is over, when the offer is up.
    ScriptedInput after_check({}, keymap, padmap, [this] { return service->busy() ? 0.0 : 1e9; });
    after_check.tap("menu_down", 1.0);
    after_check.tap("confirm", 2.0);
    after_check.close_window_when_done();
    app.src = &after_check;
    EXPECT_FALSE(check_now(app));
    ASSERT_GE(said().size(), 2u) << all_said();
    EXPECT_EQ(said()[0], "Checking for updates.");
    EXPECT_NE(said()[1].find("Version 2026-02-01 is available. You have 2026-01-01. What is new: " + CHANGES),
              std::string::npos)
        << said()[1];
    EXPECT_EQ(said().back(), NOT_NOW);
    EXPECT_TRUE(app.update_offered);
    EXPECT_TRUE(handed.empty());
}

TEST_F(Prompts, CheckNowSaysWhyNothingIsOffered) {
    {
        // The reason has no full stop of its own, because the spoken sentence adds one before it
        // goes on to the version.
        may = {false, "this is the source version, which updates with git"};
        EXPECT_FALSE(check_now(app));
        EXPECT_EQ(said().back(),
                  "This copy cannot update itself: this is the source version, which updates with git. It is "
                  "version 2026-01-01.");
        EXPECT_FALSE(service->busy());
        may = {true, ""};
    }
    // The feed now names the version this copy already has, so there is nothing to offer.
    serve_feed("files", "2026-01-01");
    EXPECT_FALSE(check_now(app));
    EXPECT_EQ(said().back(), "You have the newest version, 2026-01-01.");

    UpdateService unreachable{Updater(setup()), "http://127.0.0.1:1/feed.json"};
    app.updates = &unreachable;
    EXPECT_FALSE(check_now(app));
    // The cause in the middle can differ between systems, so only the opening words and the
    // closing full stop are compared.
    EXPECT_EQ(said().back().rfind("Could not check for updates: ", 0), 0u) << said().back();
    EXPECT_EQ(said().back().back(), '.');
}

// The main menu's announcement comes right after each answer; it waits for
// the answer to be spoken instead of cutting it off.
TEST_F(Prompts, EveryAnswerIsHeardWholeBeforeTheMenuThatFollows) {
    UpdateService unreachable{Updater(setup()), "http://127.0.0.1:1/feed.json"};
    struct Case {
        const char* answer;
        std::function<void()> ask;
    };
    // The cases share one App and run in turn, so a case that changes `may` or app.updates puts it
    // back before the next. Keys are queued before the dialogue that reads them.
    const Case cases[] = {
        {"This copy cannot update itself: ",
         [&] {
             may = {false, "this is the source version"};
             check_now(app);
             may = {true, ""};
         }},
        {"Could not check for updates: ",
         [&] {
             app.updates = &unreachable;
             check_now(app);
             app.updates = service.get();
         }},
        {"Stopped checking.",
         [&] {
             press("cancel");
             check_now(app);
         }},
        {"Not now. It will be offered again",
         [&] {
             choose_second_row();
             offer_update(app, newer());
         }},
    };
    for (const Case& c : cases) {
        speech->busy = false;
        c.ask();
        // Set only after the dialogue has returned, so that its answer counts as the sentence
        // still being spoken when the menu speaks.
        speech->busy = true;
        ASSERT_EQ(said().back().rfind(c.answer, 0), 0u) << all_said();
        app.say("The Quorrel. Continue.");
        // With speech busy, pace() must keep the menu's sentence waiting, so the answer is still
        // the last thing said. The second pace(), after `busy` is cleared, lets it out.
        rep->pace();
        EXPECT_EQ(said().back().rfind(c.answer, 0), 0u) << "cut off by the menu: " << c.answer;
        speech->busy = false;
        rep->pace();
        EXPECT_EQ(said().back(), "The Quorrel. Continue.") << "and then the menu follows";
    }
}

TEST_F(Prompts, EscapeStopsWaitingForACheck) {
    press("cancel");
    EXPECT_FALSE(check_now(app));
    // Comparing the whole list also shows that no result of the check is spoken after the stop.
    EXPECT_EQ(said(), (Said{"Checking for updates.", "Stopped checking."}));
}

TEST_F(Prompts, AnOfferThisCopyCannotTakeIsOnlySaid) {
    may = {false, "the game is in a folder it cannot write to. Move it out of Program Files"};
    EXPECT_FALSE(offer_update(app, newer()));
    // Offer and reason are a single sentence entry, and no menu follows, which is why no keys are
    // queued here.
    EXPECT_EQ(said(),
              (Said{"Version 2026-02-01 is available. You have 2026-01-01. What is new: " + CHANGES +
                    " It cannot update itself here: the game is in a folder it cannot write to. Move it out "
                    "of Program Files."}));
    // It counts as offered even though the player had nothing to choose.
    EXPECT_TRUE(app.update_offered);
}

TEST_F(Prompts, UpdateNowDownloadsAndHandsOver) {
    choose_first_row();  // "Update now"
    EXPECT_TRUE(offer_update(app, newer())) << all_said();
    EXPECT_TRUE(app.restarting);
    EXPECT_TRUE(heard("Downloading version 2026-02-01. Press Escape to stop.")) << all_said();
    // The screen's title goes to the console and not to speech, so it is looked for in `printed`.
    EXPECT_NE(printed.str().find("  [Downloading update]\n"), std::string::npos);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(handed[0].first / "payload" / "TheQuorrel"));
    // The file to be deleted from the player's copy travels beside the staging folder, since the
    // payload holds only what is put in.
    EXPECT_EQ(handed[0].second, std::vector<std::string>{"_internal/old.dat"});
}

TEST_F(Prompts, EscapeStopsTheDownload) {
    // The download must still be running when the cancel arrives, hence the slow route.
    serve_feed("slow", "2026-02-01");
    press("cancel");
    press("cancel");  // a second press does nothing more
    EXPECT_FALSE(download_update(app, newer()));
    // The second sentence answers the key and the third reports the end. The exact list proves
    // that the extra press added nothing.
    EXPECT_EQ(said(), (Said{"Downloading version 2026-02-01. Press Escape to stop.", "Stopping the download.",
                            "Download stopped."}));
    EXPECT_FALSE(app.restarting);
    EXPECT_TRUE(handed.empty());
}

TEST_F(Prompts, ClosingTheWindowDuringTheDownloadStopsIt) {
    serve_feed("slow", "2026-02-01");
    input.close_window_at(0.0);
    EXPECT_FALSE(download_update(app, newer()));
    // Unlike Escape, a closed window gets no "Stopping the download." or "Download stopped."
    EXPECT_EQ(said(), (Said{"Downloading version 2026-02-01. Press Escape to stop."}));
    EXPECT_TRUE(handed.empty());
}

TEST_F(Prompts, ProgressIsSpokenAtMostEveryThreeSeconds) {
    serve_feed("slow", "2026-02-01");
    // Each frame lasts half a second on this clock, and a little real time
    // so that the download moves between frames.
    double now = 0.0;
    // The first function tells the time and the second stands in for sleeping between frames.
    // Three seconds on this clock are six frames, but only about 12 milliseconds of real sleep.
    FrameClock clock(
        FRAME_HZ, [&now] { return now; },
        [&now](double) {
            now += 0.5;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
    app.clock = &clock;
    speech->now = &now;
    EXPECT_TRUE(download_update(app, newer()));
    std::vector<double> when;
    std::vector<std::string> percents;
    for (std::size_t i = 0; i < said().size(); ++i) {
        if (said()[i].find(" percent") == std::string::npos) continue;
        when.push_back(speech->times[i]);
        percents.push_back(said()[i]);
    }
    // Without this the loop below could pass with nothing to compare.
    ASSERT_FALSE(percents.empty()) << all_said();
    // The clock starts at 0.0, so the first percentage has to wait out the interval too.
    EXPECT_GE(when[0], 3.0);
    for (std::size_t i = 1; i < when.size(); ++i) {
        // The small allowance is for rounding in the subtraction.
        EXPECT_GE(when[i] - when[i - 1], 3.0 - 1e-9);
        // A percentage that has not moved since the last one is not said again.
        EXPECT_NE(percents[i], percents[i - 1]);
    }
}

TEST_F(Prompts, AFailedDownloadIsSaid) {
    serve_feed("s404", "2026-02-01");
    EXPECT_FALSE(download_update(app, newer()));
    ASSERT_EQ(said().size(), 2u) << all_said();
    EXPECT_EQ(said()[1].rfind("The update did not work: ", 0), 0u) << said()[1];
    EXPECT_TRUE(handed.empty());
}

TEST_F(Prompts, AHandOffThatCannotStartIsSaidAndTheGameGoesOn) {
    // Stands in for a hand-off that fails at once. install_update must catch the error, speak its
    // text with a full stop added, and leave `restarting` false so the game goes on.
    app.hand_off = [](const fs::path&, const std::vector<std::string>&) {
        throw UpdateError("the downloaded update is empty. Check for updates again");
    };
    EXPECT_FALSE(install_update(app, dir_.path(), {}));
    EXPECT_EQ(said(),
              (Said{"The update could not start: the downloaded update is empty. Check for updates again."}));
    EXPECT_FALSE(app.restarting);
}

TEST_F(Prompts, AtStartAWaitingDownloadIsOfferedFirstAndOnce) {
    const fs::path staged = stage();
    // With the check at start turned off, the offer can come only from the download already on
    // disk.
    settings.set_check_updates(false);
    choose_first_row();  // "Update now"
    EXPECT_TRUE(start_update_check(app));
    ASSERT_FALSE(said().empty());
    EXPECT_NE(
        said()[0].find("Version 2026-02-01 is downloaded and ready. Updating closes the game, puts it in "
                       "place and starts it again. Your progress is kept"),
        std::string::npos)
        << said()[0];
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].first, staged);
    EXPECT_EQ(handed[0].second, std::vector<std::string>{"_internal/old.dat"});
    EXPECT_FALSE(start_update_check(app)) << "once a run";
    EXPECT_EQ(handed.size(), 1u);
}

TEST_F(Prompts, AtStartAWaitingDownloadCanWait) {
    stage();
    choose_second_row();  // "Not now"
    EXPECT_FALSE(start_update_check(app));
    EXPECT_EQ(said().back(), NOT_NOW);
    EXPECT_TRUE(handed.empty());
    // A new Updater has only the disk to go by, just as the next start of the game does.
    EXPECT_TRUE(Updater(setup()).pending_update().folder) << "still there for the next start";
}

TEST_F(Prompts, AtStartAQuietCheckFindsTheUpdateOnce) {
    settings.set_check_updates(true);
    // False means the game carries on; the check is left running in the background and its result
    // is fetched by polling.
    EXPECT_FALSE(start_update_check(app));
    EXPECT_TRUE(said().empty()) << "a quiet check says nothing";
    ASSERT_TRUE(service->busy());
    std::optional<Release> found;
    // Gives the check up to 600 times 50 milliseconds, 30 seconds, before the test fails.
    for (int i = 0; i < 600 && !found; ++i) {
        found = poll_quiet_check(app);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->tag, "2026-02-01");
    input.close_window_when_done();
    EXPECT_FALSE(offer_update(app, *found));  // the window closes on the offer: no word
    EXPECT_FALSE(heard(NOT_NOW));
    service->check();
    EXPECT_FALSE(poll_quiet_check(app)) << "offered once a run";
}

TEST_F(Prompts, NoQuietCheckWhenCheckingAtStartIsOffOrTheCopyCannotUpdate) {
    settings.set_check_updates(false);
    EXPECT_FALSE(start_update_check(app));
    EXPECT_FALSE(service->busy());
    // start_update_check does its work once a run. Without clearing this flag the second call
    // would return early and never reach the answer in `may`.
    app.update_started = false;
    settings.set_check_updates(true);
    may = {false, "no"};
    EXPECT_FALSE(start_update_check(app));
    EXPECT_FALSE(service->busy());
    EXPECT_TRUE(said().empty());
}

TEST_F(Prompts, TheMainMenuOffersWhatTheQuietCheckFound) {
    settings.set_check_updates(true);
    // Nothing is pressed until the offer is up; then "Update now".
    ScriptedInput player({}, keymap, padmap, [this] { return app.update_offered ? 1e9 : 0.0; });
    player.tap("confirm", 1.0);
    app.src = &player;
    // The loop returns no choice both here and when the window is closed; app.restarting tells the
    // two apart.
    EXPECT_EQ(main_menu_loop(app), std::nullopt);
    EXPECT_TRUE(heard("Version 2026-02-01 is available. You have 2026-01-01.")) << all_said();
    EXPECT_TRUE(app.restarting);
    EXPECT_EQ(handed.size(), 1u);
}

TEST_F(Prompts, CheckForUpdatesInTheMainMenuComesBackToIt) {
    // Rules out a quiet check, so the offer can come only from the menu row.
    settings.set_check_updates(false);
    // Up twice from "Continue" is "Check for updates"; once the offer is up, "Not now".
    ScriptedInput player({}, keymap, padmap, [this] { return app.update_offered ? 1e9 : 50.0; });
    player.tap("menu_up", 1.0);
    player.tap("menu_up", 2.0);
    player.tap("confirm", 3.0);
    player.tap("menu_down", 100.0);
    player.tap("confirm", 101.0);
    player.close_window_when_done();
    app.src = &player;
    EXPECT_EQ(main_menu_loop(app), std::nullopt);
    const Said& s = said();
    const auto checking = std::find(s.begin(), s.end(), "Checking for updates.");
    const auto not_now = std::find(s.begin(), s.end(), NOT_NOW);
    ASSERT_NE(checking, s.end()) << all_said();
    ASSERT_NE(not_now, s.end()) << all_said();
    EXPECT_LT(checking, not_now);
    EXPECT_EQ(s.back(), "The Quorrel. Continue.") << "a new main menu after the offer";
    EXPECT_FALSE(app.restarting);
    EXPECT_TRUE(handed.empty());
}

TEST_F(Prompts, TheFirstStartAfterAnUpdateSaysSo) {
    const std::string current = version::current();
    struct Case {
        std::string last;
        bool announced;
    };
    // An empty value means no version was recorded, so there is no update to announce. Only an
    // older version is announced; the same one, or a newer one after going back, is passed over in
    // silence.
    const Case cases[] = {{"", false}, {"2000-01-01", true}, {current, false}, {"2999-01-01", false}};
    for (const Case& c : cases) {
        settings.set_last_version(c.last);
        speech->spoken.clear();
        announce_update_done(app);
        EXPECT_EQ(said(), c.announced ? Said{"Updated to version " + version::text(current) + "."} : Said{})
            << c.last;
        // Read back from the file through new Settings: the running version is saved in the silent
        // cases too, so the next start has nothing to announce.
        EXPECT_EQ(Settings(dir_.path() / "settings.json").last_version(), current) << c.last;
    }
}

}  // namespace
}  // namespace quorrel
