/*
 * Checks speech through Speech Dispatcher from the game's side: a speak call must return quickly
 * whatever the daemon does, trouble must be reported once, and speech must come back when the
 * daemon does. Most tests build options from a socket path, start a FakeSpeechd there that behaves
 * in a chosen way, and then look at the speech object's name, its usable state and the notices it
 * gave. The RealDaemon tests use an installed daemon instead and follow its reports through an
 * EventLog, which other threads may fill while the test waits. Sinks point into objects of the
 * test, so those are declared before the speech object and outlive it.
 */
#include "speech/speechd_speech.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "speech/speechd_daemons.h"

namespace quorrel {
namespace {

using namespace std::chrono_literals;
using speechd_daemons::FakeSpeechd;
using speechd_daemons::PrivateSpeechd;
using Clock = std::chrono::steady_clock;

// The sink captures this object's address, so a Notices must stay where it is and outlive the
// speech it is given to. There is no lock: a test may read the lines only while the sink is not
// being called on another thread.
struct Notices {
    std::vector<std::string> lines;
    SpeechNotice sink() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
};

// One limit serves for both connecting and answering, so a test that passes 300ms bounds whichever
// of the two its daemon fails at. Autospawn is off so that a socket with nobody behind it stays
// that way until the test itself starts a daemon.
SpeechdOptions on_socket(const std::filesystem::path& socket, std::chrono::milliseconds limit) {
    SpeechdOptions options;
    options.socket = socket;
    options.autospawn = false;
    options.connect_limit = limit;
    options.answer_limit = limit;
    return options;
}

// The frame loop's view: how long each speak kept the main thread.
std::vector<Clock::duration> time_speaking(SpeechdSpeech& speech, int calls) {
    std::vector<Clock::duration> took;
    for (int i = 0; i < calls; ++i) {
        const auto start = Clock::now();
        // Even rows interrupt and odd rows queue, so both ways of speaking are timed.
        speech.speak("Row " + std::to_string(i), i % 2 == 0);
        took.push_back(Clock::now() - start);
    }
    // Callers depend on ascending order: they read a percentile by index and the slowest call from
    // the back.
    std::sort(took.begin(), took.end());
    return took;
}

// Needs a sorted list with at least one entry. With 1000 calls the index is 1000 * 99 / 100 = 990,
// so at most the nine slowest calls may take 1ms or longer, and none may reach 100ms.
void expect_returns_at_once(std::vector<Clock::duration> took) {
    // A call that waited on the daemon would wait for ever; the looser bound
    // on the slowest call only allows for the scheduler on a loaded machine.
    EXPECT_LT(took[took.size() * 99 / 100], 1ms);
    EXPECT_LT(took.back(), 100ms);
}

TEST(SpeechdSpeech, WithoutTheLibraryItCannotBeMade) {
    SpeechdOptions options;
    options.library = "libspeechd-not-installed.so.9";
    // The object is built inside the macro because it is the constructor itself that has to throw.
    EXPECT_THROW(SpeechdSpeech speech(options), std::runtime_error);
}

TEST(SpeechdSpeech, ADaemonThatNeverAnswersNeitherBlocksSpeakNorKeepsItForEver) {
    FakeSpeechd daemon(FakeSpeechd::Mode::never_answers);
    Notices notices;
    SpeechdSpeech speech(on_socket(daemon.socket_path(), 300ms), notices.sink());
    EXPECT_EQ(speech.name(), "speechd");
    // The check for no notices after this holds only while the 300ms limit is still running, so
    // the thousand calls together must take less than that, under 0.3ms each on average.
    expect_returns_at_once(time_speaking(speech, 1000));
    EXPECT_TRUE(notices.lines.empty()) << "still within the time allowed to connect";

    // The limit began no later than the end of construction, so 400ms more is past it however fast
    // the loop above ran.
    std::this_thread::sleep_for(400ms);
    EXPECT_FALSE(speech.speak("Anyone there?", true));
    EXPECT_FALSE(speech.cancel());
    EXPECT_EQ(speech.name(), "null");
    // Both the speak and the cancel were turned down, yet a single line is expected: the loss is
    // reported once, not per call.
    EXPECT_EQ(notices.lines, std::vector<std::string>{
                                 "Speech Dispatcher did not answer; speech comes back when it answers."});
}

TEST(SpeechdSpeech, ADaemonThatHangsOnTheFirstSentenceNeverBlocksSpeak) {
    FakeSpeechd daemon(FakeSpeechd::Mode::hangs_on_speech);
    Notices notices;
    SpeechdSpeech speech(on_socket(daemon.socket_path(), 500ms), notices.sink());
    ASSERT_TRUE(speech.wait_idle(10s)) << "the greeting is answered, so the connection is made";
    // This sentence is the one the daemon hangs on, so the timed calls below pile up behind an
    // answer that does not come.
    ASSERT_TRUE(speech.speak("Main menu.", true));
    expect_returns_at_once(time_speaking(speech, 1000));

    // Longer than the 500ms answer limit, so the client has given up on the first sentence by the
    // time the state is checked.
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(daemon.speeches_received(), 1) << "the first sentence went out; nothing after it could";
    EXPECT_FALSE(speech.speak("Options.", true));
    EXPECT_EQ(speech.name(), "null");
    EXPECT_EQ(notices.lines, std::vector<std::string>{
                                 "Speech Dispatcher did not answer; speech comes back when it answers."});
}

TEST(SpeechdSpeech, ARefusedConnectionIsReportedOnceWithTheLibrarysReason) {
    // The folder exists but nothing listens in it, so connecting fails outright. The 10s limit
    // plays no part, which keeps this case apart from the daemon that does not answer.
    const std::filesystem::path nowhere = speechd_daemons::private_folder("quorrel-no-speechd");
    Notices notices;
    SpeechdSpeech speech(on_socket(nowhere / "speechd.sock", 10s), notices.sink());
    ASSERT_TRUE(speech.wait_idle(10s));
    EXPECT_FALSE(speech.speak("Hello.", true));
    EXPECT_FALSE(speech.speak("Hello again.", true));
    std::filesystem::remove_all(nowhere);
    // Two sentences were refused, and only one line may come of it.
    ASSERT_EQ(notices.lines.size(), 1u);
    EXPECT_EQ(notices.lines[0].rfind("Speech Dispatcher could not be reached (", 0), 0u) << notices.lines[0];
    // The string compared with has empty parentheses. A line longer than that must carry something
    // extra, which is how the test asks for a reason without fixing its wording.
    EXPECT_GT(notices.lines[0].size(),
              std::string("Speech Dispatcher could not be reached (); speech comes back when it is running.")
                  .size())
        << "the library's own reason is passed on";
}

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = 20s) {
    // The condition runs on the calling thread about every 10ms.
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // One last look after the deadline, so a thread that was held up past it does not report
    // failure for something that has meanwhile come true. With a limit of zero this is the only
    // look.
    return condition();
}

TEST(SpeechdSpeech, ADaemonThatIsKilledAndStartedAgainIsReachedAgainAndSaysSo) {
    const std::filesystem::path folder = speechd_daemons::private_folder("quorrel-restarted-speechd");
    const std::filesystem::path socket = folder / "speechd.sock";
    Notices notices;
    SpeechdOptions options = on_socket(socket, 10s);
    // Short waits between attempts keep the test quick once the daemon is back.
    options.retry_first = 20ms;
    options.retry_longest = 100ms;
    // Held by pointer so that the test can destroy the daemon and later put another at the same
    // socket path, where the client goes on looking.
    auto daemon = std::make_unique<FakeSpeechd>(FakeSpeechd::Mode::records, 1ms, socket);
    SpeechdSpeech speech(options, notices.sink());
    ASSERT_TRUE(speech.speak("Main menu.", true));
    ASSERT_TRUE(daemon->wait_for("Main menu.", 10000ms));

    daemon.reset();  // killed: its socket closes under the client
    // The game goes on at once while the daemon is away, and keeps what it
    // says meanwhile.
    const auto start = Clock::now();
    // The result is not checked: whether the client already knows of the loss at this moment is a
    // matter of timing.
    speech.speak("Said while it was away.", false);
    EXPECT_TRUE(eventually([&] { return !speech.usable(); })) << "the loss is noticed";
    speech.speak("Options.", false);
    // Well under the 10s limits in the options, so a client that sat out one of those on this
    // thread would fail here.
    EXPECT_LT(Clock::now() - start, 5s);
    ASSERT_EQ(notices.lines.size(), 1u);
    EXPECT_EQ(notices.lines[0].rfind("Speech Dispatcher could not be reached (", 0), 0u) << notices.lines[0];
    EXPECT_EQ(speech.name(), "null");

    daemon = std::make_unique<FakeSpeechd>(FakeSpeechd::Mode::records, 1ms, socket);
    ASSERT_TRUE(daemon->wait_for("Options.", 10000ms)) << "speech comes back by itself";
    // The second daemon has its own list, so "Main menu." is not in it. The whole list is
    // compared: the notice first, then the sentences kept during the gap in the order they were
    // said.
    EXPECT_EQ(daemon->spoken(),
              (std::vector<std::string>{SPEECH_REGAINED, "Said while it was away.", "Options."}))
        << "the player hears first that speech was lost and is back";
    EXPECT_TRUE(eventually([&] { return speech.usable(); }));
    EXPECT_EQ(speech.name(), "speechd");
    EXPECT_EQ(notices.lines.back(), SPEECH_REGAINED) << "printed as well as spoken, once";
    EXPECT_EQ(notices.lines.size(), 2u);
    speech.speak("Quit.", true);
    ASSERT_TRUE(daemon->wait_for("Quit.", 10000ms));
    // Read again after one more sentence, to show that the notice is not repeated with later
    // speech.
    const std::vector<std::string> spoken = daemon->spoken();
    EXPECT_EQ(std::count(spoken.begin(), spoken.end(), std::string(SPEECH_REGAINED)), 1);
    std::filesystem::remove_all(folder);
}

TEST(SpeechdSpeech, ADaemonThatStallsAndAnswersAgainIsHeardAgain) {
    FakeSpeechd daemon(FakeSpeechd::Mode::hangs_on_speech);
    Notices notices;
    SpeechdSpeech speech(on_socket(daemon.socket_path(), 200ms), notices.sink());
    ASSERT_TRUE(speech.wait_idle(10s));
    speech.speak("Main menu.", true);
    EXPECT_TRUE(eventually([&] { return !speech.usable(); }));
    speech.speak("Options.", true);
    EXPECT_EQ(notices.lines, std::vector<std::string>{
                                 "Speech Dispatcher did not answer; speech comes back when it answers."});

    // The same daemon carries on here, unlike in the tests that replace it, so its list still
    // holds what it received before it stalled.
    daemon.unwedge();
    ASSERT_TRUE(daemon.wait_for("Options.", 10000ms));
    // "Main menu." appears once and first: it had already gone out before the stall and must not
    // be sent a second time when speech returns.
    EXPECT_EQ(daemon.spoken(), (std::vector<std::string>{"Main menu.", SPEECH_REGAINED, "Options."}));
    EXPECT_TRUE(eventually([&] { return speech.usable(); }));
    EXPECT_EQ(notices.lines.back(), SPEECH_REGAINED);
}

TEST(SpeechdSpeech, ADaemonKilledWhileItHungIsReachedAgainWhenItIsBack) {
    const std::filesystem::path folder = speechd_daemons::private_folder("quorrel-hung-speechd");
    const std::filesystem::path socket = folder / "speechd.sock";
    Notices notices;
    SpeechdOptions options = on_socket(socket, 300ms);
    options.retry_first = 20ms;
    options.retry_longest = 100ms;
    auto daemon = std::make_unique<FakeSpeechd>(FakeSpeechd::Mode::hangs_on_speech, 1ms, socket);
    SpeechdSpeech speech(options, notices.sink());
    ASSERT_TRUE(speech.wait_idle(10s));
    speech.speak("Main menu.", true);
    // The daemon must be given up for not answering before it is destroyed. Destroying it sooner
    // would test a closed socket, which the restart test above already does.
    EXPECT_TRUE(eventually([&] { return !speech.usable(); }));
    daemon.reset();
    daemon = std::make_unique<FakeSpeechd>(FakeSpeechd::Mode::records, 1ms, socket);
    speech.speak("Options.", true);
    EXPECT_TRUE(daemon->wait_for("Options.", 10000ms)) << "speech never came back";
    EXPECT_TRUE(eventually([&] { return speech.usable(); }));
    EXPECT_EQ(notices.lines.back(), SPEECH_REGAINED);
    std::filesystem::remove_all(folder);
}

TEST(SpeechdSpeech, TheDaemonsReportsTellWhenASentenceHasBeenSpoken) {
    FakeSpeechd daemon(FakeSpeechd::Mode::records, 100ms);
    SpeechdSpeech speech(on_socket(daemon.socket_path(), 10s));
    ASSERT_TRUE(speech.speak("one two three four five", false));
    ASSERT_TRUE(daemon.wait_for("one two", 10000ms));
    // The comparison is with a filled optional, so an empty one satisfies neither this check nor
    // the next. The limit is short because the state passes: once the sentence has ended, polling
    // longer could not find it.
    EXPECT_TRUE(eventually([&] { return speech.speaking() == std::optional<bool>(true); }, 400ms))
        << "reported as begun, not yet ended";
    EXPECT_TRUE(eventually([&] { return speech.speaking() == std::optional<bool>(false); }, 10s));
    EXPECT_TRUE(daemon.cut().empty());
}

// What the daemon says about each sentence, for waiting on.
class EventLog {
public:
    std::function<void(const SpeechEvent&)> sink() {
        return [this](const SpeechEvent& e) {
            // The lock lets reports arrive on another thread while the test reads or waits.
            std::lock_guard lock(mutex_);
            events_.push_back(e);
            changed_.notify_all();
        };
    }
    // The first event of this kind at or after index from; its index.
    std::optional<std::size_t> wait_for(SpeechEvent::Kind kind, std::size_t from,
                                        std::optional<std::size_t> message = std::nullopt) {
        std::unique_lock lock(mutex_);
        std::optional<std::size_t> found;
        // The list is searched before any waiting, so an event logged before this call is found
        // too. Events are only ever appended, which keeps a returned index valid. After 60s
        // without a match the result is empty, and callers must check it before using it.
        changed_.wait_for(lock, 60s, [&] {
            for (std::size_t i = from; i < events_.size(); ++i) {
                if (events_[i].kind == kind && (!message || events_[i].message == *message)) {
                    found = i;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // Returns a copy, because a reference could dangle when the list grows after the lock is
    // released.
    SpeechEvent at(std::size_t i) {
        std::lock_guard lock(mutex_);
        return events_.at(i);
    }
    // A snapshot in order of arrival that does not wait. Call it after wait_for has seen the last
    // event expected of the message, or the list may still be short.
    std::vector<SpeechEvent> about(std::size_t message) {
        std::lock_guard lock(mutex_);
        std::vector<SpeechEvent> found;
        for (const SpeechEvent& e : events_) {
            if (e.message == message) found.push_back(e);
        }
        return found;
    }

    std::string dump() {
        std::lock_guard lock(mutex_);
        std::string t;
        // An event of kind 0 about message 3 is written as "0:3 ".
        for (const SpeechEvent& e : events_)
            t += std::to_string(int(e.kind)) + ":" + std::to_string(e.message) + " ";
        return t;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SpeechEvent> events_;
};

// Without a sound card the daemon is paced only by synthesis, so a sentence
// that must still be going when the next one arrives is a very long one.
const std::string LONG_SENTENCE = [] {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text +=
            "The corridor goes on past the gravel, the sleeping dog and the door at the far end of the "
            "yard. ";
    }
    return text;
}();

std::vector<SpeechEvent::Kind> kinds(const std::vector<SpeechEvent>& events) {
    std::vector<SpeechEvent::Kind> k;
    for (const SpeechEvent& e : events) k.push_back(e.kind);
    return k;
}

// A real Speech Dispatcher of the test's own, whose reports are logged.
class RealDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping or failing here keeps the test body from running, so the bodies can use the
        // daemon pointer without checking it.
        if (!PrivateSpeechd::installed())
            GTEST_SKIP() << "speech-dispatcher is not installed (scripts/setup.sh installs it)";
        daemon = std::make_unique<PrivateSpeechd>();
        ASSERT_TRUE(daemon->wait_until_listening(std::chrono::seconds(60)));
    }
    SpeechdOptions options() {
        // Started on demand, the daemon first lists every voice it has,
        // which takes a while on a busy machine.
        SpeechdOptions o = on_socket(daemon->socket_path(), 120s);
        o.events = log.sink();
        return o;
    }
    // As fixture members these outlive the speech object local to each test body, whose sinks
    // point into the log and the notices.
    std::unique_ptr<PrivateSpeechd> daemon;
    EventLog log;
    Notices notices;
};

TEST_F(RealDaemon, SpeaksIsInterruptedAndCancelled) {
    using Kind = SpeechEvent::Kind;
    SpeechdSpeech speech(options(), notices.sink());

    ASSERT_TRUE(speech.speak(LONG_SENTENCE, false));
    // The interruption must wait until the sentence has begun, or there would be nothing to cut
    // off. The event is also where the test learns the message's number.
    const auto first_begins = log.wait_for(Kind::begin, 0);
    ASSERT_TRUE(first_begins) << "the first sentence was never spoken";
    const std::size_t first = log.at(*first_begins).message;

    ASSERT_TRUE(speech.speak("Options.", true));
    ASSERT_TRUE(log.wait_for(Kind::cancel, 0, first)) << "interrupting cuts off the sentence being spoken";
    // The first sentence is already known to be cancelled, so an end found after its beginning
    // belongs to the new one.
    const auto second_ends = log.wait_for(Kind::end, *first_begins + 1);
    ASSERT_TRUE(second_ends);
    const std::size_t second = log.at(*second_ends).message;
    EXPECT_NE(second, first);
    EXPECT_EQ(kinds(log.about(second)), (std::vector<Kind>{Kind::begin, Kind::end}))
        << "the new one is heard whole";

    ASSERT_TRUE(speech.speak(LONG_SENTENCE, false));
    // Searching past the second sentence's end keeps the earlier beginnings from being taken for
    // this one.
    const auto third_begins = log.wait_for(Kind::begin, *second_ends + 1);
    ASSERT_TRUE(third_begins);
    const std::size_t third = log.at(*third_begins).message;
    ASSERT_TRUE(speech.cancel());
    ASSERT_TRUE(log.wait_for(Kind::cancel, 0, third)) << "cancel silences this client's speech";
    EXPECT_EQ(kinds(log.about(third)), (std::vector<Kind>{Kind::begin, Kind::cancel}));
    EXPECT_EQ(kinds(log.about(first)), (std::vector<Kind>{Kind::begin, Kind::cancel}));
    EXPECT_EQ(speech.name(), "speechd");
    EXPECT_TRUE(notices.lines.empty());
}

TEST_F(RealDaemon, KilledMidRunAndStartedAgainItSpeaksAgain) {
    using Kind = SpeechEvent::Kind;
    SpeechdOptions quick_retries = options();
    quick_retries.retry_first = 20ms;
    quick_retries.retry_longest = 200ms;
    SpeechdSpeech speech(quick_retries, notices.sink());
    ASSERT_TRUE(speech.speak("Main menu.", false));
    // Waiting for the end makes sure that nothing is being spoken when the daemon is killed, and
    // gives the index from which later ends are counted.
    const auto first_end = log.wait_for(Kind::end, 0);
    ASSERT_TRUE(first_end);

    daemon->kill();
    speech.speak("Options.", true);
    EXPECT_TRUE(eventually([&] { return !speech.usable(); })) << "the loss is noticed";
    daemon->start();
    ASSERT_TRUE(daemon->wait_until_listening(std::chrono::seconds(60)));
    // Back: the regained sentence, then what was said while it was away.
    const auto regained = log.wait_for(Kind::end, *first_end + 1);
    ASSERT_TRUE(regained) << "nothing was spoken after the daemon came back";
    // Two separate ends are needed after the restart, each searched for past the one before, so
    // one sentence cannot pass for both.
    EXPECT_TRUE(log.wait_for(Kind::end, *regained + 1)) << log.dump();
    EXPECT_TRUE(eventually([&] { return speech.usable(); }));
    ASSERT_FALSE(notices.lines.empty());
    EXPECT_EQ(notices.lines.back(), SPEECH_REGAINED);
}

}  // namespace
}  // namespace quorrel
