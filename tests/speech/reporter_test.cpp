/*
 * Checks how lines reach the player, printed on a console and spoken by a backend, and how run
 * turns a result or an exception into an exit code. A failing run adds the error to crash.log in
 * the given folder and speaks it, then waits for Enter if there is a console or says where the log
 * is if there is none. Some tests read what a recording backend kept, while others start a fake
 * speech daemon on a socket and compare what it said with what it cut off. Run has to return only
 * after its last sentences have been spoken, since the process may end right after it.
 */
#include "speech/reporter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <thread>

#include "speech/crash_log.h"
#ifndef _WIN32
#include "speech/speechd_daemons.h"
#include "speech/speechd_speech.h"
#endif
#include "support/temp_dir.h"

namespace quorrel {
namespace {

using testing_support::slurp;
using testing_support::TempDir;

// A reporter over a NullSpeech whose record the test can read, with or
// without a console.
struct Rig {
    explicit Rig(bool console, std::string typed = "\n", bool speak_all = true) : in(std::move(typed)) {
        auto null = std::make_unique<NullSpeech>();
        // The raw pointer is taken before ownership moves into the reporter, and it is good for as
        // long as rep lives.
        speech = null.get();
        Console c;
        // Without a console both streams stay unset, which is how a windowed run looks to the
        // reporter: nothing to print on and no Enter to wait for.
        if (console) {
            c.out = &out;
            c.in = &in;
        }
        rep = std::make_unique<Reporter>(std::move(null), c, speak_all);
    }
    std::ostringstream out;
    std::istringstream in;
    NullSpeech* speech = nullptr;
    // Declared last and so destroyed first, because the reporter holds pointers to the two streams
    // above.
    std::unique_ptr<Reporter> rep;
};

const std::string HOLD(HOLD_MESSAGE);

TEST(Reporter, SayPrintsAndSpeaksShowOnlyPrints) {
    Rig rig(true);
    rig.rep->say("Level one.");
    rig.rep->show("device: Loopback");
    rig.rep->show();
    // The empty line at the end comes from show() without an argument.
    EXPECT_EQ(rig.out.str(), "Level one.\ndevice: Loopback\n\n");
    EXPECT_EQ(rig.speech->spoken, std::vector<std::string>{"Level one."});
    EXPECT_EQ(rig.rep->backend(), "null");
}

TEST(Reporter, WithoutSpeakAllSayOnlyPrints) {
    Rig rig(true, "\n", false);
    rig.rep->say("quiet");
    EXPECT_EQ(rig.out.str(), "quiet\n");
    EXPECT_TRUE(rig.speech->spoken.empty());
}

TEST(Reporter, MutedSayDoesNothingButShowStillPrints) {
    Rig rig(true);
    rig.rep->mute();
    rig.rep->say("hidden");
    rig.rep->show("shown");
    EXPECT_EQ(rig.out.str(), "shown\n");
    EXPECT_TRUE(rig.speech->spoken.empty());
}

// Overflows always fail, as writing to a closed standard output does.
struct BrokenBuf : std::streambuf {
    int attempts = 0;
    // No buffer is ever set up, so each character written lands here. Returning end of file makes
    // the stream mark itself bad, and with exceptions switched on, throw.
    int_type overflow(int_type) override {
        ++attempts;
        return traits_type::eof();
    }
};

TEST(Reporter, ABrokenOutputNeverFailsTheCallerNorSilencesLaterLines) {
    BrokenBuf broken;
    std::ostream out(&broken);
    out.exceptions(std::ios::badbit | std::ios::failbit);  // the harshest stream a caller could hand over
    auto null = std::make_unique<NullSpeech>();
    NullSpeech* speech = null.get();
    Reporter rep(std::move(null), Console{&out, nullptr});
    EXPECT_NO_THROW(rep.say("one"));
    const int after_first = broken.attempts;
    EXPECT_NO_THROW(rep.show("two"));
    EXPECT_GT(after_first, 0);
    // A stream marked bad refuses further output before it reaches its buffer. The count can only
    // grow if the state left by the first line was cleared.
    EXPECT_GT(broken.attempts, after_first) << "a failed line must not stop the next from being tried";
    EXPECT_EQ(speech->spoken, std::vector<std::string>{"one"}) << "speech goes on when printing fails";
}

struct ThrowingSpeech : SpeechBackend {
    bool speak(const std::string&, bool) override { throw std::runtime_error("reader gone"); }
};

TEST(Reporter, ASpeechBackendThatThrowsNeverFailsTheCaller) {
    std::ostringstream out;
    Reporter rep(std::make_unique<ThrowingSpeech>(), Console{&out, nullptr});
    EXPECT_NO_THROW(rep.say("still printed"));
    EXPECT_EQ(out.str(), "still printed\n");
}

TEST(Reporter, HoldWaitsForOneLineOnlyWithAConsole) {
    Rig console(true, "first\nsecond\n");
    console.rep->hold();
    EXPECT_EQ(console.speech->spoken, std::vector<std::string>{HOLD});
    std::string rest;
    std::getline(console.in, rest);
    EXPECT_EQ(rest, "second") << "exactly one line is read";

    Rig windowed(false);
    windowed.rep->hold("custom");
    EXPECT_TRUE(windowed.speech->spoken.empty());

    Rig closed_input(true, "");
    // The input holds nothing, so reading meets its end at once; a hold that insisted on a line
    // would hang the test here.
    closed_input.rep->hold();  // end of input ends the wait
    EXPECT_EQ(closed_input.speech->spoken, std::vector<std::string>{HOLD});
}

TEST(ReporterRun, TheProgramsResultIsTheExitCode) {
    struct Case {
        std::optional<int> result;
        int code;
    };
    // No result counts as success, 0. Other numbers pass through unchanged, and since none of
    // these runs throws, even codes 1 and 3 leave no crash.log.
    for (const Case& c : {Case{std::nullopt, 0}, Case{0, 0}, Case{1, 1}, Case{3, 3}}) {
        Rig rig(false);
        TempDir dir;
        EXPECT_EQ(rig.rep->run([&](Reporter&) { return c.result; }, dir.path()), c.code);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "crash.log"));
    }
}

// The update hand-off waits for the game to close: a run that hands over
// to it ends at once, a console's Enter unread, while a failure still waits.
TEST(ReporterRun, ARunThatHandsOverToAnUpdateDoesNotWaitForEnter) {
    Rig handing_over(true, "typed later\n");
    TempDir dir;
    EXPECT_EQ(handing_over.rep->run(
                  [](Reporter& rep) {
                      // Called from inside the program, it takes effect when run is about to
                      // finish: the hold sentence is not spoken and the typed line stays in the
                      // input.
                      rep.end_without_hold();
                      return 0;
                  },
                  dir.path()),
              0);
    EXPECT_TRUE(handing_over.speech->spoken.empty());
    std::string left;
    std::getline(handing_over.in, left);
    EXPECT_EQ(left, "typed later") << "no line was read";

    Rig ordinary(true, "typed later\n");
    ordinary.rep->run([](Reporter&) { return 0; }, dir.path());
    // The contrast: a run that succeeds with 0 still holds when it has a console.
    EXPECT_EQ(ordinary.speech->spoken, std::vector<std::string>{HOLD});
}

// A program that says one line and then fails with a cause. throw_with_nested picks up the
// exception being handled, so it has to be called inside the catch block; that is where the
// "caused by" line of the trace comes from.
std::function<std::optional<int>(Reporter&)> failing_main() {
    return [](Reporter& rep) -> std::optional<int> {
        rep.say("Loading.");
        try {
            throw std::runtime_error("the level list is empty");
        } catch (...) {
            std::throw_with_nested(std::runtime_error("could not start: no levels"));
        }
    };
}

TEST(ReporterRun, AFailureInAWindowedRunIsLoggedAndSpokenWithThePath) {
    Rig rig(false);
    TempDir dir;
    // With an entry already there, the test can tell that the log is added to and not overwritten.
    append_crash_log(dir.path(), "an earlier failure");
    EXPECT_EQ(rig.rep->run(failing_main(), dir.path()), 1);

    const std::filesystem::path log = std::filesystem::absolute(dir.path() / "crash.log");
    const std::string text = slurp(log);
    const std::regex entry(
        "--- \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\nan earlier failure\n"
        "--- \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\nstd::runtime_error: could not start: no levels\n"
        "caused by std::runtime_error: the level list is empty\n");
    // The whole text has to match, so there are exactly two entries, oldest first, with only the
    // digits of the time left open. The thrown object is of a library type derived from
    // runtime_error, yet the log must name the plain runtime_error.
    EXPECT_TRUE(std::regex_match(text, entry)) << text;
    EXPECT_EQ(rig.speech->spoken,
              (std::vector<std::string>{"Loading.", "This stopped with an error: could not start: no levels",
                                        "The details were written to " + log.string()}))
        << "no console, so no wait for Enter either";
}

TEST(ReporterRun, AFailureInAConsoleRunPrintsTheTraceAndWaitsInsteadOfSayingThePath) {
    Rig rig(true);
    TempDir dir;
    EXPECT_EQ(rig.rep->run(failing_main(), dir.path()), 1);
    EXPECT_EQ(rig.out.str(),
              "Loading.\n\nstd::runtime_error: could not start: no levels\n"
              "caused by std::runtime_error: the level list is empty\n"
              "This stopped with an error: could not start: no levels\n" +
                  HOLD + "\n");
    // The trace is printed but not read out; only the sentence and the hold message are spoken.
    EXPECT_EQ(rig.speech->spoken,
              (std::vector<std::string>{"Loading.", "This stopped with an error: could not start: no levels",
                                        HOLD}));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "crash.log"));
    EXPECT_TRUE(rig.in.eof() || rig.in.peek() == EOF) << "the hold prompt read the Enter";
}

TEST(ReporterRun, ALogThatCannotBeWrittenCostsOnlyThePathSentence) {
    Rig rig(false);
    TempDir dir;
    // An ordinary file stands where the folder should be, so crash.log cannot be made under it,
    // whatever rights the test runs with.
    testing_support::put(dir.path() / "not a folder", "x");
    // An int is no std::exception and has no message to quote, hence "an unknown failure" in the
    // sentence.
    EXPECT_EQ(rig.rep->run([](Reporter&) -> std::optional<int> { throw 42; }, dir.path() / "not a folder"),
              1);
    EXPECT_EQ(rig.speech->spoken, std::vector<std::string>{"This stopped with an error: an unknown failure"});
}

TEST(ReporterRun, AMutedRunSaysNothingYetAConsoleStillWaitsForEnter) {
    // The blank first line is the Enter that the hold takes; the second must still be there
    // afterwards.
    Rig rig(true, "\nleft over\n");
    TempDir dir;
    EXPECT_EQ(rig.rep->run(
                  [](Reporter& rep) -> std::optional<int> {
                      rep.mute();
                      throw std::runtime_error("boom");
                  },
                  dir.path()),
              1);
    // Even the hold message goes unsaid, though the wait it belongs to still takes place.
    EXPECT_TRUE(rig.speech->spoken.empty());
    EXPECT_EQ(rig.out.str(), "\nstd::runtime_error: boom\n") << "the trace is shown, no sentence is said";
    std::string rest;
    std::getline(rig.in, rest);
    EXPECT_EQ(rest, "left over");
}

// A screen reader that takes a while to say each sentence and can tell when
// it has finished.
struct SlowReader : NullSpeech {
    bool speak(const std::string& text, bool interrupt) override {
        NullSpeech::speak(text, interrupt);
        interrupted.push_back(interrupt);
        // An interrupting sentence starts at once; any other waits for the one before it to end.
        // With the error said at 0 ms and the path queued right behind it, the first lasts to 150
        // and the second to 300, and the run has to wait for both.
        const auto start = interrupt ? Clock::now() : std::max(Clock::now(), until.load());
        until = start + std::chrono::milliseconds(150);
        return true;
    }
    std::optional<bool> speaking() override { return Clock::now() < until.load(); }
    using Clock = std::chrono::steady_clock;
    // The starting value is the clock's zero point, long past, so a reader that has said nothing
    // does not count as speaking.
    std::atomic<Clock::time_point> until{Clock::time_point{}};
    std::vector<bool> interrupted;
};

TEST(ReporterRun, TheCrashSentencesAreSpokenWholeBeforeTheRunEnds) {
    auto reader = std::make_unique<SlowReader>();
    SlowReader* heard = reader.get();
    Reporter rep(std::move(reader), Console{});
    TempDir dir;
    EXPECT_EQ(rep.run(failing_main(), dir.path()), 1);
    EXPECT_FALSE(*heard->speaking()) << "the run ended while its last sentence was still being said";
    ASSERT_EQ(heard->spoken.size(), 3u);
    EXPECT_EQ(heard->spoken[1], "This stopped with an error: could not start: no levels");
    EXPECT_EQ(heard->interrupted, (std::vector<bool>{true, true, false}))
        << "the error cuts what came before; the path follows the error instead of cutting it";
}

TEST(ReporterRun, HushedForASelfTestTheCrashIsStillTold) {
    Rig rig(false);
    TempDir dir;
    EXPECT_EQ(rig.rep->run(
                  [](Reporter& rep) -> std::optional<int> {
                      // Hushing is weaker than muting: the ordinary line after it is dropped, but
                      // the crash sentences still come through.
                      rep.hush();
                      rep.say("A line of the level.");
                      throw std::runtime_error("cannot write selftest.txt");
                  },
                  dir.path()),
              1);
    ASSERT_FALSE(rig.speech->spoken.empty());
    EXPECT_EQ(rig.speech->spoken[0], "This stopped with an error: cannot write selftest.txt");
    EXPECT_EQ(rig.speech->spoken.size(), 2u) << "and where the details are";
}

// Speech Dispatcher, and the fake of it these start, live on Unix sockets.
#ifndef _WIN32
TEST(ReporterRun, TheCrashSentencesReachTheDaemonWhole) {
    speechd_daemons::FakeSpeechd daemon(speechd_daemons::FakeSpeechd::Mode::records,
                                        std::chrono::milliseconds(30));
    SpeechdOptions options;
    options.socket = daemon.socket_path();
    // With autospawn off, the client keeps to the fake on this socket and starts no daemon of its
    // own.
    options.autospawn = false;
    TempDir dir;
    Reporter rep(std::make_unique<SpeechdSpeech>(options), Console{});
    EXPECT_EQ(rep.run(failing_main(), dir.path()), 1);
    // As the process would end now, before the reporter is taken down.
    // "Loading." is cut off by the error, or never handed over when it was
    // still waiting for the connection.
    std::vector<std::string> spoken = daemon.spoken();
    ASSERT_GE(spoken.size(), 2u) << "the run ended before its sentences reached the daemon";
    EXPECT_TRUE(daemon.quiet()) << "the run ended before the daemon had said everything";
    // Keeps the last two sentences, since "Loading." may or may not stand before them. The size
    // check above must come first: with fewer than two, end() - 2 would lie before the beginning.
    spoken.erase(spoken.begin(), spoken.end() - 2);
    EXPECT_EQ(spoken[0], "This stopped with an error: could not start: no levels");
    EXPECT_EQ(spoken[1].rfind("The details were written to ", 0), 0u) << spoken[1];
    // "Loading." is the one sentence that may be cut; a crash sentence in this list means it was
    // not heard to its end.
    for (const std::string& cut : daemon.cut()) EXPECT_EQ(cut, "Loading.");
}

TEST(Reporter, AWarningIsHeardWholeAndTheMenuAfterItFollowsIt) {
    using speechd_daemons::FakeSpeechd;
    FakeSpeechd daemon(FakeSpeechd::Mode::records, std::chrono::milliseconds(40));
    SpeechdOptions options;
    options.socket = daemon.socket_path();
    options.autospawn = false;
    Reporter rep(std::make_unique<SpeechdSpeech>(options), Console{});
    const std::string warning = "Warning. Your sound comes out in mono, so you cannot tell left from right.";
    // The weight makes the difference: the menu line said right after must wait for this sentence
    // instead of cutting it.
    rep.say(warning, Weight::must_hear);
    rep.say("The Quorrel. Continue.");
    // The menu's frames, each of which paces the speech.
    for (int frame = 0; frame < 500 && daemon.spoken().size() < 2; ++frame) {
        rep.pace();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Two rows in quick succession, with no pacing between them: the second may overtake or cut
    // the first, but as the last one it has to be heard whole itself.
    rep.say("Select Level");
    rep.say("Credits");
    EXPECT_TRUE(rep.finish_speaking(std::chrono::seconds(10)));
    // "Select Level" may be overtaken before it is even handed over.
    const std::vector<std::string> spoken = daemon.spoken();
    // The three that must arrive are the warning, the menu line and "Credits"; a fourth, "Select
    // Level", is allowed.
    ASSERT_GE(spoken.size(), 3u);
    EXPECT_EQ(spoken[0], warning);
    EXPECT_EQ(spoken[1], "The Quorrel. Continue.");
    EXPECT_EQ(spoken.back(), "Credits");
    const std::vector<std::string> cut = daemon.cut();
    EXPECT_EQ(std::count(cut.begin(), cut.end(), warning), 0) << "the warning was cut off";
    EXPECT_EQ(std::count(cut.begin(), cut.end(), "Credits"), 0) << "the row landed on is heard";
}

TEST(ReporterRun, CrashSentencesSaidWhileTheDaemonIsAwayAreHeardInOrderOnceItIsBack) {
    using speechd_daemons::FakeSpeechd;
    const std::filesystem::path folder = speechd_daemons::private_folder("quorrel-away-speechd");
    const std::filesystem::path socket = folder / "speechd.sock";
    SpeechdOptions options;
    options.socket = socket;
    options.autospawn = false;
    // Tries start 20 ms apart and never wait longer than 100 ms, short against an absence of about
    // 500 ms, so the client meets the new daemon soon after it starts.
    options.retry_first = std::chrono::milliseconds(20);
    options.retry_longest = std::chrono::milliseconds(100);
    auto daemon =
        std::make_unique<FakeSpeechd>(FakeSpeechd::Mode::records, std::chrono::milliseconds(1), socket);
    TempDir dir;
    Reporter rep(std::make_unique<SpeechdSpeech>(options), Console{});
    rep.say("The Quorrel. Continue.");
    // Hearing this line proves the connection was up. What follows is then a connection lost and
    // regained, not a first one that came late.
    ASSERT_TRUE(daemon->wait_for("The Quorrel. Continue.", std::chrono::milliseconds(10000)));
    // Takes the daemon away while the reporter still believes it is connected.
    daemon.reset();
    // The new daemon listens on the same socket path, which is the one the client keeps trying.
    // The thread assigns to daemon, so the main thread must not touch it until the join below.
    std::thread back([&daemon, socket] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        daemon =
            std::make_unique<FakeSpeechd>(FakeSpeechd::Mode::records, std::chrono::milliseconds(1), socket);
    });
    // Runs while nobody is listening: it may return only after the daemon is back and has been
    // given the sentences.
    EXPECT_EQ(rep.run(failing_main(), dir.path()), 1);
    back.join();
    std::vector<std::string> spoken = daemon->spoken();
    ASSERT_GE(spoken.size(), 3u) << "the run did not wait for the daemon to come back";
    spoken.erase(spoken.begin(), spoken.end() - 3);
    // The notice that speech is back goes ahead of the sentences that were waiting, and those keep
    // the order they were said in.
    EXPECT_EQ(spoken[0], SPEECH_REGAINED);
    EXPECT_EQ(spoken[1], "This stopped with an error: could not start: no levels");
    EXPECT_EQ(spoken[2].rfind("The details were written to ", 0), 0u) << spoken[2];
    std::filesystem::remove_all(folder);
}
#endif

TEST(AsciiSafe, EachCharacterOutsideAsciiBecomesOneQuestionMark) {
    struct Case {
        std::string in, out;
    };
    for (const Case& c :
         {Case{"Speakers (Realtek)", "Speakers (Realtek)"}, Case{"Caf\xC3\xA9 USB", "Caf? USB"},
          Case{"\xE6\x97\xA5\xE6\x9C\xAC", "??"}, Case{"\xF0\x9F\x8E\xA7 x", "? x"},
          Case{"bad \xFF byte", "bad ? byte"}, Case{"cut \xE6\x97", "cut ??"}, Case{"", ""}}) {
        EXPECT_EQ(ascii_safe(c.in), c.out) << c.in;
    }
    // The cast names the overload that takes a C string, for which null counts as empty text.
    EXPECT_EQ(ascii_safe(static_cast<const char*>(nullptr)), "");
}

}  // namespace
}  // namespace quorrel
