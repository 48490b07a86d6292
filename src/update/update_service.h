#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "update/updater.h"

namespace quorrel {

// A finished job's result. kind "checked": `release` is the newer release, or
// none when this build is the newest or the check failed. kind "installed":
// `plan` is a staged, ready update, or none. `problem` is a sentence for the
// player; none with no release or plan means there was nothing (or the
// install was cancelled).
struct UpdateResult {
    std::string kind;
    std::optional<Release> release;
    std::optional<Plan> plan;
    std::optional<std::string> problem;
};

// Runs the updater's slow work on a worker, one job at a time, so that the
// menus never wait on the network. The main thread starts a job, polls for
// its result between frames and may cancel it. No failure leaves the worker:
// each becomes the result's sentence.
class UpdateService {
public:
    explicit UpdateService(Updater updater, std::optional<std::string> check_url = std::nullopt);
    // A job still running is asked to stop and left to end on its own; what it
    // shares with the service lives as long as it does. A half-filled staging
    // folder it leaves is cleared at the next start.
    ~UpdateService();
    UpdateService(const UpdateService&) = delete;
    UpdateService& operator=(const UpdateService&) = delete;

    // Start a job; false (and nothing started) while one is busy.
    bool check();
    bool install(const Release& release);
    void cancel() { shared_->cancel.store(true); }
    // The finished job's result, once; none while running or idle.
    std::optional<UpdateResult> poll();

    bool busy() const { return busy_; }
    int percent() const;

    const Updater& updater() const { return shared_->updater; }

    // What the main thread and a job share.
    struct Shared {
        explicit Shared(Updater u) : updater(std::move(u)) {}
        const Updater updater;
        std::atomic<bool> cancel{false};
        std::atomic<std::uint64_t> done{0};
        std::atomic<std::uint64_t> total{1};
        std::mutex slot_mutex;
        std::optional<UpdateResult> slot;
    };

private:
    std::shared_ptr<Shared> shared_;
    std::optional<std::string> check_url_;
    bool busy_ = false;  // written by the main thread only
    std::thread worker_;
};

}  // namespace quorrel
