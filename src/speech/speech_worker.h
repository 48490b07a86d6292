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
    virtual bool say(const std::string& text) = 0;
    // Silences this client's speech, what is queued included.
    virtual bool stop() = 0;
};

// Runs every call into a BlockingVoice on a thread of its own, so the frame
// loop that speaks never waits on it. Texts wait in a short mailbox; an
// interrupting sentence replaces everything not yet handed over, so only the
// latest one is heard.
class SpeechWorker {
public:
    using Clock = std::chrono::steady_clock;
    // Runs on the worker; gives the voice or throws why it cannot.
    using Connect = std::function<std::unique_ptr<BlockingVoice>()>;

    enum class Health {
        connecting,  // still within the time allowed to connect
        ready,
        failed,      // the connection was refused
        unanswered,  // connecting or a call has taken longer than allowed
    };

    static constexpr std::size_t MAX_WAITING = 16;

    explicit SpeechWorker(Connect connect);
    // Never waits long: a worker stuck in a call is left to finish on its own.
    ~SpeechWorker();
    SpeechWorker(const SpeechWorker&) = delete;
    SpeechWorker& operator=(const SpeechWorker&) = delete;

    // These return at once.
    void say(const std::string& text, bool interrupt);
    void stop();
    Health health(Clock::duration connect_limit, Clock::duration answer_limit) const;
    // Why connecting failed, once it has.
    std::string failure() const;

    // Waits until everything handed over has been run (or connecting failed).
    bool wait_idle(Clock::duration limit) const;

private:
    struct Shared;
    static void work(std::shared_ptr<Shared> shared, Connect connect);

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace quorrel
