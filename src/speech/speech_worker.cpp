#include "speech/speech_worker.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace quorrel {

namespace {

struct Command {
    bool stop_first = false;
    std::optional<std::string> text;  // absent: only stop
    bool regained = false;            // the notice that speech is back
};

// The notice that speech is back is a sentence the player must hear: for
// this long after it is handed over, an interrupting sentence replaces what
// waits behind it instead of cutting it off.
constexpr auto REGAINED_HEARD_IN = std::chrono::seconds(3);

enum class Phase { connecting, ready, failed, finished };

// What is still waiting is given this long to be handed over when the
// worker is destroyed: long enough for a daemon that answers, short enough
// that a program whose daemon is gone still ends promptly. A last call with
// nothing behind it gets the shorter wait.
constexpr auto LEAVING_GRACE = std::chrono::seconds(2);
constexpr auto LAST_CALL_GRACE = std::chrono::milliseconds(200);

}  // namespace

struct SpeechWorker::Shared {
    explicit Shared(Options o) : options(std::move(o)) {}
    const Options options;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<Command> waiting;
    Phase phase = Phase::connecting;
    bool quitting = false;
    bool ever_ready = false;
    std::size_t regained = 0;
    std::string failure;
    Clock::time_point started = Clock::now();
    std::optional<Clock::time_point> busy_since;
    std::optional<Clock::time_point> regained_handed;

    bool regained_unheard() const {
        for (const Command& c : waiting)
            if (c.regained) return true;
        return regained_handed && Clock::now() - *regained_handed < REGAINED_HEARD_IN;
    }

    void push(Command command) {
        if (waiting.size() >= MAX_WAITING) waiting.pop_front();
        waiting.push_back(std::move(command));
    }
    // Speech that comes back says so before anything that waited for it.
    void note_regained() {
        ++regained;
        if (options.regained.empty()) return;
        // What waited follows the notice rather than cutting it off.
        if (!waiting.empty()) waiting.front().stop_first = false;
        waiting.push_front(Command{false, options.regained, true});
    }
};

SpeechWorker::SpeechWorker(Connect connect) : SpeechWorker(std::move(connect), Options{}) {}

SpeechWorker::SpeechWorker(Connect connect, Options options)
    : shared_(std::make_shared<Shared>(std::move(options))) {
    thread_ = std::thread(&SpeechWorker::work, shared_, std::move(connect));
}

SpeechWorker::~SpeechWorker() {
    std::unique_lock lock(shared_->mutex);
    shared_->quitting = true;
    shared_->changed.notify_all();
    // A voice stuck in a call cannot be interrupted from here; the worker
    // only holds shared state, so it may outlive this object.
    const Clock::time_point start = Clock::now();
    bool finished = false;
    while (!(finished = shared_->phase == Phase::finished)) {
        const Clock::duration waited = Clock::now() - start;
        if (waited >= LEAVING_GRACE || (shared_->waiting.empty() && waited >= LAST_CALL_GRACE)) break;
        shared_->changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    lock.unlock();
    if (finished) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

void SpeechWorker::work(std::shared_ptr<Shared> shared, Connect connect) {
    std::unique_ptr<BlockingVoice> voice;
    Clock::duration retry = shared->options.retry_first;
    auto finish = [&] {
        voice.reset();
        std::lock_guard lock(shared->mutex);
        shared->phase = Phase::finished;
        shared->changed.notify_all();
    };
    for (;;) {
        if (!voice) {
            std::string why;
            try {
                voice = connect();
                if (!voice) why = "no voice";
            } catch (const std::exception& e) {
                why = e.what();
            } catch (...) {
                why = "unknown failure";
            }
            std::unique_lock lock(shared->mutex);
            if (!voice) {
                shared->phase = Phase::failed;
                shared->failure = why;
                shared->changed.notify_all();
                // Leaving is not delayed by a daemon that is not there.
                if (shared->changed.wait_for(lock, retry, [&] { return shared->quitting; })) break;
                retry = std::min(retry * 2, shared->options.retry_longest);
                shared->phase = Phase::connecting;
                shared->started = Clock::now();
                continue;
            }
            if (shared->ever_ready) shared->note_regained();
            shared->ever_ready = true;
            shared->phase = Phase::ready;
            retry = shared->options.retry_first;
            shared->changed.notify_all();
        }
        Command command;
        {
            std::unique_lock lock(shared->mutex);
            shared->changed.wait(lock, [&] { return shared->quitting || !shared->waiting.empty(); });
            if (shared->waiting.empty()) break;  // quitting with everything handed over
            command = std::move(shared->waiting.front());
            shared->waiting.pop_front();
            shared->busy_since = Clock::now();
            if (command.regained) shared->regained_handed = shared->busy_since;
        }
        bool ok = true;
        try {
            if (command.stop_first || !command.text) ok = voice->stop();
            if (ok && command.text) ok = voice->say(*command.text);
        } catch (...) {
            ok = false;
        }
        std::lock_guard lock(shared->mutex);
        const Clock::duration took = Clock::now() - *shared->busy_since;
        shared->busy_since.reset();
        if (!ok) {
            // The service went away: this sentence is said again once it
            // is back, and whatever it was still speaking is gone anyway.
            voice.reset();
            if (command.text) shared->waiting.push_front(Command{false, command.text});
            shared->phase = Phase::failed;
            shared->failure = "the connection was lost";
            shared->started = Clock::now();
        } else if (took > shared->options.stall) {
            shared->note_regained();
        }
        shared->changed.notify_all();
    }
    finish();
}

void SpeechWorker::say(const std::string& text, bool interrupt) {
    std::lock_guard lock(shared_->mutex);
    if (interrupt && shared_->regained_unheard()) {
        std::erase_if(shared_->waiting, [](const Command& c) { return !c.regained; });
        interrupt = false;
    } else if (interrupt) {
        shared_->waiting.clear();
    }
    shared_->push(Command{interrupt, text});
    shared_->changed.notify_all();
}

void SpeechWorker::stop() {
    std::lock_guard lock(shared_->mutex);
    shared_->waiting.clear();
    shared_->waiting.push_back(Command{true, std::nullopt});
    shared_->changed.notify_all();
}

SpeechWorker::Health SpeechWorker::health(Clock::duration connect_limit, Clock::duration answer_limit) const {
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(shared_->mutex);
    switch (shared_->phase) {
        case Phase::failed:
            return Health::failed;
        case Phase::connecting:
            return now - shared_->started > connect_limit ? Health::unanswered : Health::connecting;
        default:
            // With a limit of 5 s, a call begun 6 s ago gives unanswered; once that call returns,
            // busy_since is empty and the answer is ready again.
            return shared_->busy_since && now - *shared_->busy_since > answer_limit ? Health::unanswered
                                                                                    : Health::ready;
    }
}

std::string SpeechWorker::failure() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->failure;
}

bool SpeechWorker::pending() const {
    std::lock_guard lock(shared_->mutex);
    return !shared_->waiting.empty() || shared_->busy_since.has_value();
}

std::size_t SpeechWorker::regained() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->regained;
}

bool SpeechWorker::wait_idle(Clock::duration limit) const {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, limit, [&] {
        // Failed counts as idle because nothing queued will ever be run. While connecting, the
        // answer is no even with an empty mailbox.
        return shared_->phase == Phase::failed ||
               (shared_->phase == Phase::ready && shared_->waiting.empty() && !shared_->busy_since);
    });
}

}  // namespace quorrel
