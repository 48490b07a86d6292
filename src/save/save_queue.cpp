/*
 * Callers hand over writes through submit, and a single worker thread takes them from the front of
 * the queue and runs them one at a time. One mutex guards the queue, the flags and the stored
 * failure. The worker sleeps on wake_ until there is work or a stop; finish sleeps on done_ until
 * nothing is pending or running.
 */
#include "save/save_queue.h"

#include <utility>

namespace quorrel {

namespace fs = std::filesystem;

SaveQueue::SaveQueue() : worker_([this] { run(); }) {}

SaveQueue::~SaveQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The worker drains what is pending before it stops.
    worker_.join();
}

void SaveQueue::submit(const fs::path& file, Write write) {
    {
        std::lock_guard lock(mutex_);
        bool replaced = false;
        // The newer write keeps the older one's place: with A and B waiting, another A still
        // leaves A, B. A running job has already left pending_, so a new write of its file queues
        // behind it.
        for (Job& job : pending_) {
            if (job.file == file) {
                job.write = std::move(write);
                replaced = true;
                break;
            }
        }
        if (!replaced) pending_.push_back({file, std::move(write)});
    }
    wake_.notify_all();
}

void SaveQueue::finish() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return pending_.empty() && !busy_; });
}

void SaveQueue::report_failure(SaveFailure failure) {
    std::lock_guard lock(mutex_);
    if (!failure_ && !failure_told_) failure_ = std::move(failure);
}

std::optional<SaveFailure> SaveQueue::take_failure() {
    std::lock_guard lock(mutex_);
    if (!failure_) return std::nullopt;
    failure_told_ = true;
    // Moving from an optional leaves it engaged; the exchange is what empties failure_.
    return std::exchange(failure_, std::nullopt);
}

void SaveQueue::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (pending_.empty()) return;  // stopping, and nothing left to write
        Job job = std::move(pending_.front());
        pending_.pop_front();
        busy_ = true;
        // Unlocked, so submit need not wait for the disk; busy_ keeps finish waiting for the job
        // already taken off the queue.
        lock.unlock();
        bool failed = false;
        try {
            job.write();
        } catch (...) {
            // The change stays in memory; the next write of the file retries.
            failed = true;
        }
        lock.lock();
        busy_ = false;
        if (failed && !failure_ && !failure_told_) failure_ = SaveFailure{job.file.parent_path()};
        if (pending_.empty()) done_.notify_all();
    }
}

}  // namespace quorrel
