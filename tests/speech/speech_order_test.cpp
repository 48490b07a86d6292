/*
 * Checks which sentences a SpeechOrder hands to a screen reader, when, and whether they interrupt.
 * Each test puts a SpeechOrder on a fresh scripted Reader, offers sentences with a weight, and
 * compares what arrived in `handed`. The reader's state is acted out by hand through `busy`, so it
 * has to be set after the sentence that is meant to be playing has been offered. A sentence held
 * back is let through by a later pace(). The last two tests cover finish(), with a second thread
 * ending the speech.
 */
#include "speech/speech_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quorrel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A screen reader whose speaking the test decides, recording each sentence
// handed to it: "!text" when it interrupted, "text" when it queued.
struct Reader : SpeechBackend {
    bool speak(const std::string& text, bool interrupt) override {
        handed.push_back((interrupt ? "!" : "") + text);
        return true;
    }
    // Maps the scripted state to an answer: 1 gives true, 0 gives false and CANNOT_TELL gives no
    // value, which leaves the order only the clock to go by.
    std::optional<bool> speaking() override {
        if (busy == CANNOT_TELL) return std::nullopt;
        return busy == 1;
    }

    static constexpr int CANNOT_TELL = -1;
    std::vector<std::string> handed;
    // Atomic because the finish tests clear it from a second thread while finish() runs on the
    // test's own.
    std::atomic<int> busy = 0;  // 1 speaking, 0 quiet, or CANNOT_TELL
};

using Lines = std::vector<std::string>;

TEST(SpeechOrder, AMustHearSentenceIsFollowedNotCutByTheNextScreensAnnouncement) {
    Reader reader;
    SpeechOrder order(reader);
    order.say("Warning. Your output is mono.", true, Weight::must_hear);
    // speak() leaves `busy` alone, so the reader is marked as speaking only once the warning has
    // been handed over.
    reader.busy = 1;
    order.say("The Quorrel. Continue.", true, Weight::passing);
    order.pace();
    EXPECT_EQ(reader.handed, Lines{"!Warning. Your output is mono."}) << "the warning is still being spoken";

    reader.busy = 0;
    order.pace();
    EXPECT_EQ(reader.handed, (Lines{"!Warning. Your output is mono.", "The Quorrel. Continue."}))
        << "handed over once the warning ended, and queued rather than cutting its last words";
}

TEST(SpeechOrder, MovingThroughAMenuStillCutsTheRowBeingRead) {
    Reader reader;
    SpeechOrder order(reader);
    reader.busy = 1;
    // The reader is busy here too, but with nothing that must be heard, so each row goes out at
    // once with its interrupt and no pace() is needed.
    for (const char* row : {"The Quorrel. Continue.", "Select Level", "Credits"})
        order.say(row, true, Weight::passing);
    EXPECT_EQ(reader.handed, (Lines{"!The Quorrel. Continue.", "!Select Level", "!Credits"}));
}

TEST(SpeechOrder, WhileAMustHearSentenceIsSpokenOnlyTheLatestInterruptingRowWaits) {
    Reader reader;
    SpeechOrder order(reader);
    order.say("Could not check for updates: no network.", true, Weight::must_hear);
    reader.busy = 1;
    order.say("The Quorrel. Continue.", true, Weight::passing);
    order.say("Select Level", true, Weight::passing);
    // Not interrupting, this row lines up behind "Select Level" instead of replacing it. One
    // pace() then hands over both, neither with a "!".
    order.say("then this", false, Weight::passing);
    reader.busy = 0;
    order.pace();
    EXPECT_EQ(reader.handed,
              (Lines{"!Could not check for updates: no network.", "Select Level", "then this"}));
}

TEST(SpeechOrder, MustHearSentencesNeverCutEachOtherButDoCutARow) {
    Reader reader;
    SpeechOrder order(reader);
    order.say("The Quorrel. Continue.", true, Weight::passing);
    reader.busy = 1;
    order.say("This stopped with an error: no data", true, Weight::must_hear);
    // It asks to interrupt as well, yet arrives while the error is being spoken, so it is queued
    // at once, without waiting for pace().
    order.say("The details were written to crash.log", true, Weight::must_hear);
    EXPECT_EQ(reader.handed, (Lines{"!The Quorrel. Continue.", "!This stopped with an error: no data",
                                    "The details were written to crash.log"}));
}

TEST(SpeechOrder, AMustHearSentenceOvertakesARowThatWaitedForTheOneBefore) {
    Reader reader;
    SpeechOrder order(reader);
    order.say("Checking for updates.", true, Weight::must_hear);
    reader.busy = 1;
    order.say("Settings", true, Weight::passing);
    // The new sentence goes straight to the reader's queue although "Settings" was offered
    // earlier; that row must not have been handed over by this point.
    order.say("You have the newest version, 1.2.", true, Weight::must_hear);
    EXPECT_EQ(reader.handed, (Lines{"!Checking for updates.", "You have the newest version, 1.2."}));
}

TEST(SpeechOrder, AReaderThatCannotTellIsGivenTheTimeTheSentenceTakesToSay) {
    Reader reader;
    reader.busy = Reader::CANNOT_TELL;
    SpeechOrder order(reader);
    order.say("Goodbye.", true, Weight::must_hear);
    order.say("Paused. Continue game.", true, Weight::passing);
    EXPECT_EQ(reader.handed, Lines{"!Goodbye."});
    // The reader never gives an answer, so only elapsed time can free the row. The extra 50 ms
    // puts pace() clearly past the estimate.
    std::this_thread::sleep_for(SpeechOrder::estimate("Goodbye.") + 50ms);
    order.pace();
    EXPECT_EQ(reader.handed, (Lines{"!Goodbye.", "Paused. Continue game."}));
}

TEST(SpeechOrder, FinishWaitsForTheEndOfSpeechButNotForEver) {
    Reader reader;
    SpeechOrder order(reader);
    order.say("This stopped with an error: boom", true, Weight::must_hear);
    reader.busy = 1;
    std::thread ends([&reader] {
        std::this_thread::sleep_for(100ms);
        reader.busy = 0;
    });
    const auto start = Clock::now();
    // EXPECT rather than ASSERT: leaving the test before join() would destroy a running
    // std::thread, which terminates the program.
    EXPECT_TRUE(order.finish(10s));
    // 90 ms and not 100, because the other thread may begin its sleep before `start` is taken.
    EXPECT_GE(Clock::now() - start, 90ms) << "it returned before the sentence had been spoken";
    ends.join();

    reader.busy = 1;
    order.say("Goodbye.", true, Weight::must_hear);
    const auto again = Clock::now();
    EXPECT_FALSE(order.finish(50ms)) << "a reader that never ends is waited for a bounded time";
    // The bound is far above the 50 ms limit because finish() may stay past it for the last
    // sentence, as the next test requires.
    EXPECT_LT(Clock::now() - again, 2s);
}

TEST(SpeechOrder, FinishWaitsForALongLastSentencePastItsLimit) {
    Reader reader;
    SpeechOrder order(reader);
    const std::string error = "This stopped with an error: no data.";
    order.say(error, true, Weight::must_hear);
    reader.busy = 1;
    // Slower than its limit, a little faster than the ordinary rate.
    const auto speaking_time = SpeechOrder::estimate(error) * 9 / 10;
    std::thread ends([&reader, speaking_time] {
        std::this_thread::sleep_for(speaking_time);
        reader.busy = 0;
    });
    const auto start = Clock::now();
    EXPECT_TRUE(order.finish(50ms)) << "the run ended before its last sentence had been said";
    EXPECT_GE(Clock::now() - start, speaking_time - 10ms);
    ends.join();
}

}  // namespace
}  // namespace quorrel
