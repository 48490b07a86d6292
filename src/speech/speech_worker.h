#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace quorrel {

// A speech service whose calls may block: a daemon that is slow to start,
// or one that stops answering altogether.
class BlockingVoice {
public:
    virtual ~BlockingVoice() = default;
    // False (or a throw) when the service has gone away: the worker then
    // drops this voice and connects again.
    virtual bool say(const std::string& text) = 0;
    // Silences this client's speech, what is queued included.
    virtual bool stop() = 0;
};

// Runs every call into a BlockingVoice on a thread of its own, so the frame
// loop that speaks never waits on it. Texts wait in a short mailbox; an
// interrupting sentence replaces everything not yet handed over, so only the
// latest one is heard. A service that goes away is connected to again, ever
// less often, for as long as the worker lives.
class SpeechWorker {
public:
    using Clock = std::chrono::steady_clock;
    // Runs on the worker; gives the voice or throws why it cannot.
    using Connect = std::function<std::unique_ptr<BlockingVoice>()>;

    struct Options {
        // The waits between two tries to connect: the first, doubled each
        // time, never longer than the last.
        Clock::duration retry_first = std::chrono::milliseconds(250);
        Clock::duration retry_longest = std::chrono::seconds(8);
        // A call that took longer than this was a stall.
        Clock::duration stall = std::chrono::seconds(5);
        // Said first once speech is back after the service went away or
        // stalled; nothing when empty.
        std::string regained;
    };

    enum class Health {
        connecting,  // still within the time allowed to connect
        ready,
        failed,      // the connection was refused or lost; trying again
        unanswered,  // connecting or a call has taken longer than allowed
    };

    static constexpr std::size_t MAX_WAITING = 16;

    explicit SpeechWorker(Connect connect);
    SpeechWorker(Connect connect, Options options);
    // Gives what is still waiting a moment to be handed over, then leaves;
    // a worker stuck in a call is left to finish on its own.
    ~SpeechWorker();
    SpeechWorker(const SpeechWorker&) = delete;
    SpeechWorker& operator=(const SpeechWorker&) = delete;

    // These return at once.
    void say(const std::string& text, bool interrupt);
    void stop();
    Health health(Clock::duration connect_limit, Clock::duration answer_limit) const;
    // Why connecting last failed.
    std::string failure() const;
    // Something is waiting or being handed over.
    bool pending() const;
    // How many times speech came back after it was lost.
    std::size_t regained() const;

    // Waits until everything handed over has been run (or connecting failed).
    bool wait_idle(Clock::duration limit) const;

private:
    struct Shared;
    static void work(std::shared_ptr<Shared> shared, Connect connect);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace quorrel
