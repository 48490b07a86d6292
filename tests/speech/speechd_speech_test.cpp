/*
 * Checks that SpeechdSpeech keeps the calling thread free whatever the daemon does, and that it
 * gives up with a single notice when the daemon is silent or unreachable. Scripted daemons cover
 * the silent cases with limits of a few hundred milliseconds, and a real one covers speaking,
 * interrupting and cancelling. Notices collects the messages meant for the user, while EventLog
 * collects what the daemon reports and lets a test wait for it. Both sinks capture their object by
 * address, so the tests declare daemon, log and notices before the speech object, which is then
 * destroyed first.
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

// There is no lock around lines, so the sink has to be called on the thread that reads them.
struct Notices {
    std::vector<std::string> lines;
    SpeechNotice sink() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
};

SpeechdOptions on_socket(const std::filesystem::path& socket, std::chrono::milliseconds limit) {
    SpeechdOptions options;
    options.socket = socket;
    // With autospawn left on, the library could start a daemon of its own, and a test that expects
    // a refusal or silence would meet a working one.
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
    // Sorted from fastest to slowest, which expect_returns_at_once relies on to pick values by
    // rank.
    std::sort(took.begin(), took.end());
    return took;
}

void expect_returns_at_once(std::vector<Clock::duration> took) {
    // A call that waited on the daemon would wait for ever; the looser bound
    // on the slowest call only allows for the scheduler on a loaded machine.
    EXPECT_LT(took[took.size() * 99 / 100], 1ms);
    EXPECT_LT(took.back(), 100ms);
}

TEST(SpeechdSpeech, WithoutTheLibraryItCannotBeMade) {
    SpeechdOptions options;
    options.library = "libspeechd-not-installed.so.9";
    EXPECT_THROW(SpeechdSpeech speech(options), std::runtime_error);
}

TEST(SpeechdSpeech, ADaemonThatNeverAnswersNeitherBlocksSpeakNorKeepsItForEver) {
    FakeSpeechd daemon(FakeSpeechd::Mode::never_answers);
    Notices notices;
    SpeechdSpeech speech(on_socket(daemon.socket_path(), 300ms), notices.sink());
    EXPECT_EQ(speech.name(), "speechd");
    expect_returns_at_once(time_speaking(speech, 1000));
    EXPECT_TRUE(notices.lines.empty()) << "still within the time allowed to connect";

    // Together with the time already spent speaking, this passes the 300ms limit given above.
    std::this_thread::sleep_for(400ms);
    // The first call after the limit finds the daemon unanswered and turns speech off. The cancel
    // that follows fails too, yet adds no second notice.
    EXPECT_FALSE(speech.speak("Anyone there?", true));
    EXPECT_FALSE(speech.cancel());
    EXPECT_EQ(speech.name(), "null");
    EXPECT_EQ(notices.lines, std::vector<std::string>{"Speech Dispatcher did not answer; speech is off for this run."});
}

TEST(SpeechdSpeech, ADaemonThatHangsOnTheFirstSentenceNeverBlocksSpeak) {
    FakeSpeechd daemon(FakeSpeechd::Mode::hangs_on_speech);
    Notices notices;
    SpeechdSpeech speech(on_socket(daemon.socket_path(), 500ms), notices.sink());
    // Waiting here puts the connection behind us, so the silence that follows is measured against
    // the answer limit and not the connect limit.
    ASSERT_TRUE(speech.wait_idle(10s)) << "the greeting is answered, so the connection is made";
    ASSERT_TRUE(speech.speak("Main menu.", true));
    expect_returns_at_once(time_speaking(speech, 1000));

    std::this_thread::sleep_for(600ms);
    // The daemon stops replying at its first speak command, so the thousand rows queued behind
    // that sentence never reach it.
    EXPECT_EQ(daemon.speeches_received(), 1) << "the first sentence went out; nothing after it could";
    EXPECT_FALSE(speech.speak("Options.", true));
    EXPECT_EQ(speech.name(), "null");
    EXPECT_EQ(notices.lines, std::vector<std::string>{"Speech Dispatcher did not answer; speech is off for this run."});
}

TEST(SpeechdSpeech, ARefusedConnectionIsReportedOnceWithTheLibrarysReason) {
    // The folder exists but holds no socket, so connecting fails straight away and does not use up
    // its ten seconds.
    const std::filesystem::path nowhere = speechd_daemons::private_folder("quorrel-no-speechd");
    Notices notices;
    SpeechdSpeech speech(on_socket(nowhere / "speechd.sock", 10s), notices.sink());
    ASSERT_TRUE(speech.wait_idle(10s));
    EXPECT_FALSE(speech.speak("Hello.", true));
    EXPECT_FALSE(speech.speak("Hello again.", true));
    std::filesystem::remove_all(nowhere);
    ASSERT_EQ(notices.lines.size(), 1u);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // test for the prefix.
    EXPECT_EQ(notices.lines[0].rfind("Speech Dispatcher could not be reached (", 0), 0u) << notices.lines[0];
    // The comparison text is the same notice with empty brackets, so a longer one must have
    // something between them, whatever the library's wording.
    EXPECT_GT(notices.lines[0].size(), std::string("Speech Dispatcher could not be reached (); speech is off for this run.").size())
        << "the library's own reason is passed on";
}

// What the daemon says about each sentence, for waiting on.
class EventLog {
public:
    // Events arrive while the test thread is waiting or reading, so the methods here share one
    // mutex.
    std::function<void(const SpeechEvent&)> sink() {
        return [this](const SpeechEvent& e) {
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
        // The condition is tested before the first sleep and searches from the given index again
        // after each wake-up, so an event that came before the call is found as well.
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
    // Returns a copy, since a reference could dangle when a later event makes the vector grow.
    SpeechEvent at(std::size_t i) {
        std::lock_guard lock(mutex_);
        return events_.at(i);
    }
    std::vector<SpeechEvent> about(std::size_t message) {
        std::lock_guard lock(mutex_);
        std::vector<SpeechEvent> found;
        for (const SpeechEvent& e : events_) {
            if (e.message == message) found.push_back(e);
        }
        return found;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<SpeechEvent> events_;
};

// Without a sound card the daemon is paced only by synthesis, so a sentence
// that must still be going when the next one arrives is a very long one.
const std::string LONG_SENTENCE = [] {
    // The sentence below has 96 characters with its closing space, so forty of them make 3840.
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "The corridor goes on past the gravel, the sleeping dog and the door at the far end of the yard. ";
    }
    return text;
}();

std::vector<SpeechEvent::Kind> kinds(const std::vector<SpeechEvent>& events) {
    std::vector<SpeechEvent::Kind> k;
    for (const SpeechEvent& e : events) k.push_back(e.kind);
    return k;
}

TEST(SpeechdSpeech, ARealDaemonSpeaksIsInterruptedAndCancelled) {
    if (!PrivateSpeechd::installed()) GTEST_SKIP() << "speech-dispatcher is not installed (scripts/setup.sh installs it)";
    using Kind = SpeechEvent::Kind;
    PrivateSpeechd daemon;
    ASSERT_TRUE(daemon.wait_until_listening(std::chrono::seconds(60)));
    EventLog log;
    Notices notices;
    // Started on demand, the daemon first lists every voice it has, which
    // takes a while on a busy machine.
    SpeechdOptions options = on_socket(daemon.socket_path(), 120s);
    // The sink has to be in the options before the speech object is made from them.
    options.events = log.sink();
    SpeechdSpeech speech(options, notices.sink());

    ASSERT_TRUE(speech.speak(LONG_SENTENCE, false));
    // Interrupting before this event could drop the sentence while it was still waiting, and the
    // begin expected of it later would never come.
    const auto first_begins = log.wait_for(Kind::begin, 0);
    ASSERT_TRUE(first_begins) << "the first sentence was never spoken";
    const std::size_t first = log.at(*first_begins).message;

    ASSERT_TRUE(speech.speak("Options.", true));
    ASSERT_TRUE(log.wait_for(Kind::cancel, 0, first)) << "interrupting cuts off the sentence being spoken";
    // The first sentence was cancelled and so has no end event, which means the first end found
    // after it belongs to the second.
    const auto second_ends = log.wait_for(Kind::end, *first_begins + 1);
    ASSERT_TRUE(second_ends);
    const std::size_t second = log.at(*second_ends).message;
    EXPECT_NE(second, first);
    EXPECT_EQ(kinds(log.about(second)), (std::vector<Kind>{Kind::begin, Kind::end})) << "the new one is heard whole";

    ASSERT_TRUE(speech.speak(LONG_SENTENCE, false));
    // Starting after the second sentence's end skips the begin events of both earlier ones.
    const auto third_begins = log.wait_for(Kind::begin, *second_ends + 1);
    ASSERT_TRUE(third_begins);
    const std::size_t third = log.at(*third_begins).message;
    ASSERT_TRUE(speech.cancel());
    ASSERT_TRUE(log.wait_for(Kind::cancel, 0, third)) << "cancel silences this client's speech";
    EXPECT_EQ(kinds(log.about(third)), (std::vector<Kind>{Kind::begin, Kind::cancel}));
    // The first sentence is checked again at the very end, when a stray late event about it would
    // have had time to show up.
    EXPECT_EQ(kinds(log.about(first)), (std::vector<Kind>{Kind::begin, Kind::cancel}));
    EXPECT_EQ(speech.name(), "speechd");
    EXPECT_TRUE(notices.lines.empty());
}

}  // namespace
}  // namespace quorrel
