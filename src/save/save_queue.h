#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace quorrel {

// A write of a player's file that failed, for the player to be told once.
struct SaveFailure {
    std::filesystem::path folder;  // where it could not be written
};

// Writes the player's files on a thread of its own. Each write forces the
// file to the disk two to four times, and a slow disk turned that into a
// volume key answered half a second late; handed over here, a change costs
// the frame a copy of the file's content.
//
// Nothing is given up for it: writes are the same durable writes, done in
// the order they were handed over, and `finish` (called on the way out,
// and by the destructor) returns only when every one is on the disk, so
// the game never quits with a change still in memory. A write of a file
// still waiting is replaced by a newer one of the same file, which holds
// everything the older did.
class SaveQueue {
public:
    using Write = std::function<void()>;

    SaveQueue();
    ~SaveQueue();
    SaveQueue(const SaveQueue&) = delete;
    SaveQueue& operator=(const SaveQueue&) = delete;

    // Hands over the write of `file`, which throws to fail.
    void submit(const std::filesystem::path& file, Write write);
    // Returns once every write handed over so far is done.
    void finish();

    // Records a failure as if a write had failed.
    void report_failure(SaveFailure failure);
    // The first failure of the run, once: later failures are the same news.
    std::optional<SaveFailure> take_failure();

private:
    struct Job {
        std::filesystem::path file;
        Write write;
    };
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Job> pending_;
    bool busy_ = false;
    bool stopping_ = false;
    std::optional<SaveFailure> failure_;
    bool failure_told_ = false;
    std::thread worker_;  // last: starts once the rest is made
};

}  // namespace quorrel
