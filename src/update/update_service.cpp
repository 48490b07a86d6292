/*
 * Runs one check or install at a time on a thread and hands its result back through a slot that
 * holds one. check and install set busy_ and start a job with its own reference to Shared; the job
 * reports through the atomics and, as its last act, fills the slot under the mutex. poll empties
 * the slot and clears busy_, which lets the next job start, so a result nobody polls keeps the
 * service busy.
 */
#include "update/update_service.h"

#include <algorithm>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "util/errors.h"

namespace quorrel {

namespace {

using Shared = UpdateService::Shared;

// Linux allows 15 characters and a terminator, which "update-download" fills exactly; a longer
// name would be refused.
void name_thread([[maybe_unused]] const char* name) {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), name);
#endif
}

void put(Shared& shared, UpdateResult result) {
    std::lock_guard lock(shared.slot_mutex);
    shared.slot = std::move(result);
}

std::string text_or_empty(const std::optional<std::string>& problem) { return problem.value_or(""); }

// std::thread copies its arguments, so these references point at the thread's own copies and stay
// valid after the service is gone.
void check_job(const std::shared_ptr<Shared>& shared, const std::optional<std::string>& url) {
    name_thread("update-check");
    UpdateResult result{"checked", std::nullopt, std::nullopt, std::nullopt};
    try {
        result.release = shared->updater.check(url);
    } catch (const UpdateError& e) {
        result.problem = e.what();
    } catch (const std::exception& e) {
        result.problem = std::string("something went wrong while checking (") + e.what() + ")";
    } catch (...) {
        result.problem = "something went wrong while checking (an unknown failure)";
    }
    // Building the text may throw, and an exception that leaves a thread function ends the
    // program. A failed log line must not cost the result either.
    try {
        shared->updater.log(
            "check result: " + (result.release ? result.release->describe() : std::string("None")) + " " +
            text_or_empty(result.problem));
    } catch (...) {
    }
    put(*shared, std::move(result));
}

void install_job(const std::shared_ptr<Shared>& shared, const Release& release) {
    name_thread("update-download");
    UpdateResult result{"installed", std::nullopt, std::nullopt, std::nullopt};
    auto cancelled = [&shared] { return shared->cancel.load(); };
    try {
        Plan plan = shared->updater.build_plan(release, cancelled);
        // Replaces the first estimate, the whole asset's size: the plan may need far less.
        shared->total.store(std::max<std::uint64_t>(plan.download_size(), 1));
        shared->updater.download(
            plan,
            [&shared](std::uint64_t done, std::uint64_t total) {
                shared->done.store(done);
                shared->total.store(std::max<std::uint64_t>(total, 1));
            },
            cancelled);
        // Asked after the download, because a plan without a member list learns its differences
        // only then.
        if (plan.nothing_to_do())
            result.problem = "this copy already has every file of that version";
        else
            result.plan = std::move(plan);
    } catch (const UpdateError& e) {
        // Cancelling arrives as an UpdateError with exactly this text, so the wording is a
        // contract with Updater. It leaves both plan and problem empty.
        if (std::string(e.what()) != "cancelled") result.problem = e.what();
    } catch (const std::exception& e) {
        result.problem = std::string("something went wrong while downloading (") + e.what() + ")";
    } catch (...) {
        result.problem = "something went wrong while downloading (an unknown failure)";
    }
    try {
        shared->updater.log(std::string("install result: ") + (result.plan ? "ready " : "none ") +
                            text_or_empty(result.problem));
    } catch (...) {
    }
    // Stands after the catches so that failures reach it too: with no result in the slot, busy_
    // would stay set.
    put(*shared, std::move(result));
}

}  // namespace

UpdateService::UpdateService(Updater updater, std::optional<std::string> check_url)
    : shared_(std::make_shared<Shared>(std::move(updater))), check_url_(std::move(check_url)) {}

UpdateService::~UpdateService() {
    shared_->cancel.store(true);
    // Destroying a joinable thread ends the program, and joining could wait on the network.
    if (worker_.joinable()) worker_.detach();
}

bool UpdateService::check() {
    if (busy_) return false;
    busy_ = true;
    if (worker_.joinable()) worker_.join();  // the last job is over: its result was polled
    worker_ = std::thread(check_job, shared_, check_url_);
    return true;
}

bool UpdateService::install(const Release& release) {
    if (busy_) return false;
    busy_ = true;
    // Reset before the thread starts: an old cancel must not stop this job, and a cancel made
    // after this call must not be lost.
    shared_->cancel.store(false);
    shared_->done.store(0);
    shared_->total.store(std::max<std::uint64_t>(release.asset_size, 1));
    if (worker_.joinable()) worker_.join();
    worker_ = std::thread(install_job, shared_, release);
    return true;
}

std::optional<UpdateResult> UpdateService::poll() {
    std::optional<UpdateResult> result;
    {
        std::lock_guard lock(shared_->slot_mutex);
        result.swap(shared_->slot);
    }
    if (result) busy_ = false;
    return result;
}

int UpdateService::percent() const {
    const std::uint64_t done = shared_->done.load();
    const std::uint64_t total = std::max<std::uint64_t>(shared_->total.load(), 1);
    // The two atomics are read separately and may disagree, so done is capped: 50 of 200 gives 25,
    // and 150 of 100 gives 100.
    return static_cast<int>(100 * std::min(done, total) / total);
}

}  // namespace quorrel
