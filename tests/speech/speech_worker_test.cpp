/*
 * Runs a SpeechWorker against voices that block on a shared Gate, so a test can hold the worker
 * inside a call, offer more sentences and then see which ones reached the voice. The usual order
 * is close, say, wait_entered, more sentences, release, wait_idle, record. Waiting for the entry
 * matters: until then the first sentence may still be in the queue, where later ones could replace
 * it. Other tests cover health while connecting or speaking, reconnecting after a failure, and
 * destruction with work left.
 */
#include "speech/speech_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorrel {
namespace {

using namespace std::chrono_literals;

// A voice whose calls can be held up, recording what reached it. Shared, so
// it may outlive a worker that was abandoned in a call.
struct Gate {
    std::mutex mutex;
    // Signals changes to both `open` and `entered`. The test and the worker can each be waiting on
    // it, hence notify_all.
    std::condition_variable changed;
    bool open = true;
    bool entered = false;
    std::vector<std::string> calls;

    // Clears `entered` as well, or a call made before the closing would satisfy the next
    // wait_entered() at once.
    void close() {
        std::lock_guard lock(mutex);
        open = false;
        entered = false;
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    // Gives up after 10 s and returns false, so a worker that never makes its call fails the test
    // instead of hanging it.
    bool wait_entered() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return entered; });
    }
    std::vector<std::string> record() {
        std::lock_guard lock(mutex);
        return calls;
    }
    // Notes the call before blocking, so a call still held up already shows in record(). The wait
    // gives up the mutex, which lets the test read the record or open the gate meanwhile. With the
    // gate open it returns at once.
    void pass(const std::string& call) {
        std::unique_lock lock(mutex);
        calls.push_back(call);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
    }
};

struct GatedVoice : BlockingVoice {
    explicit GatedVoice(std::shared_ptr<Gate> g) : gate(std::move(g)) {}
    bool say(const std::string& text) override {
        gate->pass("say " + text);
        return true;
    }
    bool stop() override {
        gate->pass("stop");
        return true;
    }
    std::shared_ptr<Gate> gate;
};

// The returned function keeps its own share of the gate, and each connection makes a new voice on
// that same gate.
SpeechWorker::Connect to(const std::shared_ptr<Gate>& gate) {
    return [gate] { return std::make_unique<GatedVoice>(gate); };
}

TEST(SpeechWorker, WhileACallIsBusyOnlyTheLatestInterruptingSentenceIsHandedOver) {
    auto gate = std::make_shared<Gate>();
    SpeechWorker worker(to(gate));
    gate->close();
    worker.say("Main menu.", true);
    // The call held up is the "stop" that precedes "Main menu.". The worker has already taken that
    // sentence, so the later ones no longer replace it.
    ASSERT_TRUE(gate->wait_entered());
    // Quick moves through a menu while the daemon is still busy.
    worker.say("queued", false);
    worker.say("Options.", true);
    // Drops both "queued" and "Options.", so a single "stop" follows "Main menu.". "then this"
    // does not interrupt and is said after "Quit.".
    worker.say("Quit.", true);
    worker.say("then this", false);
    gate->release();
    ASSERT_TRUE(worker.wait_idle(10s));
    EXPECT_EQ(gate->record(),
              (std::vector<std::string>{"stop", "say Main menu.", "stop", "say Quit.", "say then this"}));
}

TEST(SpeechWorker, StopDropsWhatIsWaitingAndSilencesTheVoice) {
    auto gate = std::make_shared<Gate>();
    SpeechWorker worker(to(gate));
    gate->close();
    worker.say("one", false);
    ASSERT_TRUE(gate->wait_entered());
    worker.say("two", false);
    // "two" is still waiting and is discarded, while "one" is already inside the voice. The
    // voice's own stop can only come after that call returns.
    worker.stop();
    gate->release();
    ASSERT_TRUE(worker.wait_idle(10s));
    EXPECT_EQ(gate->record(), (std::vector<std::string>{"say one", "stop"}));
}

TEST(SpeechWorker, AVoiceThatNeverReturnsKeepsOnlyTheNewestWaitingSentences) {
    auto gate = std::make_shared<Gate>();
    SpeechWorker worker(to(gate));
    gate->close();
    worker.say("stuck", false);
    ASSERT_TRUE(gate->wait_entered());
    for (int i = 0; i < 40; ++i) worker.say(std::to_string(i), false);
    gate->release();
    ASSERT_TRUE(worker.wait_idle(10s));
    const std::vector<std::string> calls = gate->record();
    // One call for "stuck" plus a full queue. If the limit were 8, the sentences kept would be 32
    // to 39, so calls[1] would be "say 32", which is 40 - 8.
    ASSERT_EQ(calls.size(), 1 + SpeechWorker::MAX_WAITING);
    EXPECT_EQ(calls[1], "say " + std::to_string(40 - SpeechWorker::MAX_WAITING));
    EXPECT_EQ(calls.back(), "say 39");
}

TEST(SpeechWorker, HealthTellsAFailedFromASlowAndFromAStuckDaemon) {
    using Health = SpeechWorker::Health;
    {
        SpeechWorker refused(
            []() -> std::unique_ptr<BlockingVoice> { throw std::runtime_error("no socket"); });
        // A failed connection with nothing waiting counts as idle, and the exception's text
        // becomes failure().
        ASSERT_TRUE(refused.wait_idle(10s));
        EXPECT_EQ(refused.health(1h, 1h), Health::failed);
        EXPECT_EQ(refused.failure(), "no socket");
    }
    auto gate = std::make_shared<Gate>();
    gate->close();
    {
        SpeechWorker connecting([gate]() -> std::unique_ptr<BlockingVoice> {
            // Holds up the connecting itself, before any voice exists.
            gate->pass("connect");
            return std::make_unique<GatedVoice>(gate);
        });
        ASSERT_TRUE(gate->wait_entered());
        EXPECT_EQ(connecting.health(1h, 1h), Health::connecting);
        std::this_thread::sleep_for(20ms);
        // The first limit applies to connecting and the second to a call on the voice. Over 20 ms
        // have passed, so 10 ms is exceeded here while an hour was not.
        EXPECT_EQ(connecting.health(10ms, 1h), Health::unanswered);
        gate->release();
        ASSERT_TRUE(connecting.wait_idle(10s));
        // Nothing is in progress any more, so even two 10 ms limits leave it ready.
        EXPECT_EQ(connecting.health(10ms, 10ms), Health::ready)
            << "a daemon that answers late is usable again";

        gate->close();
        connecting.say("slow", false);
        ASSERT_TRUE(gate->wait_entered());
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(connecting.health(1h, 1h), Health::ready);
        EXPECT_EQ(connecting.health(1h, 10ms), Health::unanswered);
        // Opened before the block ends, so the worker is not destroyed with its call still held
        // up.
        gate->release();
    }
}

TEST(SpeechWorker, DestroyingItStillHandsOverWhatIsWaiting) {
    auto gate = std::make_shared<Gate>();
    auto worker = std::make_unique<SpeechWorker>(to(gate));
    gate->close();
    worker->say("This stopped with an error: boom", false);
    ASSERT_TRUE(gate->wait_entered());
    worker->say("The details were written to crash.log", false);
    // reset() below occupies the test's thread, so the gate has to be opened from another one.
    std::thread slow_daemon([gate] {
        std::this_thread::sleep_for(50ms);
        gate->release();
    });
    worker.reset();
    slow_daemon.join();
    EXPECT_EQ(gate->record(), (std::vector<std::string>{"say This stopped with an error: boom",
                                                        "say The details were written to crash.log"}));
}

// A voice that can be made to fail as a daemon that went away does.
struct Flaky : BlockingVoice {
    explicit Flaky(std::shared_ptr<Gate> g, std::shared_ptr<std::atomic<bool>> gone_)
        : gate(std::move(g)), gone(std::move(gone_)) {}
    bool say(const std::string& text) override {
        // Checked before the gate, so a failed call neither blocks nor leaves an entry in the
        // record.
        if (*gone) return false;
        gate->pass("say " + text);
        return true;
    }
    bool stop() override {
        if (*gone) return false;
        gate->pass("stop");
        return true;
    }
    std::shared_ptr<Gate> gate;
    std::shared_ptr<std::atomic<bool>> gone;
};

TEST(SpeechWorker, AVoiceThatGoesAwayIsConnectedAgainAndSaysSoFirst) {
    auto gate = std::make_shared<Gate>();
    auto gone = std::make_shared<std::atomic<bool>>(false);
    auto connects = std::make_shared<std::atomic<int>>(0);
    SpeechWorker::Options options;
    // Short pauses, so that several attempts fit into the 100 ms sleep below.
    options.retry_first = 5ms;
    options.retry_longest = 20ms;
    options.regained = "Speech is back.";
    SpeechWorker worker(
        [gate, gone, connects]() -> std::unique_ptr<BlockingVoice> {
            // Counted before the throw, so refused attempts are included, as is the first one that
            // succeeded.
            ++*connects;
            if (*gone) throw std::runtime_error("no socket");
            return std::make_unique<Flaky>(gate, gone);
        },
        options);
    worker.say("Main menu.", true);
    ASSERT_TRUE(worker.wait_idle(10s));
    *gone = true;
    // The voice refuses this, but the sentence is kept: it is expected right after the notice once
    // the connection is back.
    worker.say("Options.", true);
    ASSERT_TRUE(worker.wait_idle(10s));
    EXPECT_EQ(worker.health(1h, 1h), SpeechWorker::Health::failed);
    std::this_thread::sleep_for(100ms);
    EXPECT_GT(connects->load(), 3) << "it keeps trying";
    *gone = false;
    // Polls for at most 1000 times 10 ms, about 10 s, for the reconnection to be counted.
    for (int i = 0; i < 1000 && worker.regained() == 0; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(worker.wait_idle(10s));
    EXPECT_EQ(worker.regained(), 1u);
    // Rows said right after it replace each other but never cut it off.
    worker.say("Select Level", true);
    worker.say("Credits", true);
    ASSERT_TRUE(worker.wait_idle(10s));
    const std::vector<std::string> calls = gate->record();
    const auto back = std::find(calls.begin(), calls.end(), "say Speech is back.");
    ASSERT_NE(back, calls.end());
    // Nothing may stand between "Main menu." and the notice, since the calls refused in between
    // were never recorded.
    EXPECT_EQ(std::vector<std::string>(calls.begin(), back),
              (std::vector<std::string>{"stop", "say Main menu."}));
    EXPECT_EQ(*std::next(back), "say Options.") << "what waited follows the notice";
    EXPECT_EQ(std::count(back, calls.end(), "stop"), 0) << "the notice was cut off";
    // Only the last row is certain. Whether "Select Level" was spoken too depends on how far the
    // worker had got when "Credits" replaced it.
    EXPECT_EQ(calls.back(), "say Credits");
}

TEST(SpeechWorker, DestroyingItNeverWaitsOnAStuckCall) {
    auto gate = std::make_shared<Gate>();
    auto worker = std::make_unique<SpeechWorker>(to(gate));
    gate->close();
    worker->say("stuck", false);
    ASSERT_TRUE(gate->wait_entered());
    const auto start = std::chrono::steady_clock::now();
    // The gate is still closed here, so the destructor has to give up on the call instead of
    // waiting for it to return.
    worker.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    gate->release();  // the abandoned worker finishes on its own
}

}  // namespace
}  // namespace quorrel
