/*
 * Keeps blocking voice calls off the caller's thread by passing commands through a mailbox in a
 * block that both sides own. say and stop put commands in; work connects, then takes them out one
 * at a time and runs them with the mutex released. One mutex guards the block, and one condition
 * variable serves all waiters, so each of them rechecks its own condition. health and wait_idle
 * judge the worker from that block alone, without touching the voice.
 */
#include "speech/speech_worker.h"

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
};

enum class Phase { connecting, ready, failed, finished };

}  // namespace

struct SpeechWorker::Shared {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<Command> waiting;
    Phase phase = Phase::connecting;
    bool quitting = false;
    std::string failure;
    Clock::time_point started = Clock::now();
    // Set under the same lock that takes a command out of the mailbox, so wait_idle never sees a
    // gap between waiting and running.
    std::optional<Clock::time_point> busy_since;
};

SpeechWorker::SpeechWorker(Connect connect) : shared_(std::make_shared<Shared>()) {
    // The thread gets a shared_ptr of its own, which keeps the block alive when the destructor has
    // to detach.
    thread_ = std::thread(&SpeechWorker::work, shared_, std::move(connect));
}

SpeechWorker::~SpeechWorker() {
    std::unique_lock lock(shared_->mutex);
    shared_->quitting = true;
    shared_->waiting.clear();
    shared_->changed.notify_all();
    // A voice stuck in a call cannot be interrupted from here; the worker
    // only holds shared state, so it may outlive this object.
    const bool finished = shared_->changed.wait_for(lock, std::chrono::milliseconds(200), [&] {
        return shared_->phase == Phase::finished || shared_->phase == Phase::failed;
    });
    lock.unlock();
    // Either phase is set as the worker's last step, so join has next to nothing left to wait for.
    if (finished) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

void SpeechWorker::work(std::shared_ptr<Shared> shared, Connect connect) {
    std::unique_ptr<BlockingVoice> voice;
    try {
        voice = connect();
        if (!voice) throw std::runtime_error("no voice");
    } catch (const std::exception& e) {
        std::lock_guard lock(shared->mutex);
        shared->phase = Phase::failed;
        shared->failure = e.what();
        shared->changed.notify_all();
        return;
    } catch (...) {
        std::lock_guard lock(shared->mutex);
        shared->phase = Phase::failed;
        shared->failure = "unknown failure";
        shared->changed.notify_all();
        return;
    }
    {
        std::lock_guard lock(shared->mutex);
        shared->phase = Phase::ready;
        shared->changed.notify_all();
    }
    for (;;) {
        Command command;
        {
            std::unique_lock lock(shared->mutex);
            shared->changed.wait(lock, [&] { return shared->quitting || !shared->waiting.empty(); });
            if (shared->quitting) break;
            command = std::move(shared->waiting.front());
            shared->waiting.pop_front();
            shared->busy_since = Clock::now();
        }
        try {
            // An interrupting sentence is {true, text} and runs stop, then say; a plain one runs
            // only say. If stop throws, the sentence in the same command is skipped with it.
            if (command.stop_first || !command.text) voice->stop();
            if (command.text) voice->say(*command.text);
        } catch (...) {
            // A failed sentence is lost; the next one is tried as usual.
        }
        std::lock_guard lock(shared->mutex);
        shared->busy_since.reset();
        shared->changed.notify_all();
    }
    // Closing the voice may block as well, so it happens outside the mutex and before finished is
    // announced; the destructor's 200 ms limit then covers it too.
    voice.reset();
    std::lock_guard lock(shared->mutex);
    shared->phase = Phase::finished;
    shared->changed.notify_all();
}

void SpeechWorker::say(const std::string& text, bool interrupt) {
    std::lock_guard lock(shared_->mutex);
    if (interrupt) {
        shared_->waiting.clear();
    } else if (shared_->waiting.size() >= MAX_WAITING) {
        // With 16 texts waiting, the oldest makes room for the 17th, so a slow voice skips old
        // news and the mailbox stays bounded.
        shared_->waiting.pop_front();
    }
    shared_->waiting.push_back(Command{interrupt, text});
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
