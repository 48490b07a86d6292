/*
 * Tests the background service that runs an update check or an install as a job while its caller
 * polls for the result. A test starts a job, polls until one result arrives, and then looks at the
 * result, the log and the staging folder. The outcomes differ in what the result holds: success
 * carries a release or a plan, failure carries a sentence, and a cancelled install carries
 * neither. Two tests use a stalled or slowed server, so that cancelling and destroying the service
 * happen while bytes are still due.
 */
#include "update/update_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/zip_builder.h"
#include "update_fixture.h"

using namespace quorrel;
using namespace quorrel::testing_support;
namespace fs = std::filesystem;

namespace {

class Service : public UpdateFixture {
protected:
    // Polls as the menus do, once a frame, until the job's result arrives.
    static UpdateResult wait_for(UpdateService& service) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto result = service.poll()) return *result;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The function returns a value, so the fatal FAIL() cannot be used; the empty result makes
        // the caller's own checks fail next.
        ADD_FAILURE() << "no result";
        return {};
    }
};

TEST_F(Service, ChecksThenInstallsOneJobAtATime) {
    UpdateService service{Updater(setup())};
    // An idle service has no result to give.
    EXPECT_FALSE(service.poll());
    ASSERT_TRUE(service.check());
    EXPECT_TRUE(service.busy());
    EXPECT_FALSE(service.check());  // one job at a time
    const UpdateResult checked = wait_for(service);
    EXPECT_FALSE(service.poll());  // each result once
    EXPECT_FALSE(service.busy());
    EXPECT_EQ(checked.kind, "checked");
    ASSERT_TRUE(checked.release);
    EXPECT_FALSE(checked.problem);

    // The release found by the check is handed back by the caller, and the job slot is free again
    // now that its result was collected.
    ASSERT_TRUE(service.install(*checked.release));
    EXPECT_FALSE(service.install(*checked.release));
    EXPECT_FALSE(service.check());
    const UpdateResult installed = wait_for(service);
    EXPECT_EQ(installed.kind, "installed");
    // The problem text is added so that a failed install says why in the test output.
    ASSERT_TRUE(installed.plan) << installed.problem.value_or("");
    EXPECT_FALSE(installed.problem);
    EXPECT_EQ(installed.plan->staging, updates() / "2026-02-01");
    EXPECT_TRUE(fs::exists(installed.plan->staging / "ready.json"));
    EXPECT_EQ(service.percent(), 100);
    // The line ends with the problem text, which is empty here; that leaves the space before the
    // newline.
    EXPECT_NE(log_text().find("check result: Release<2026-02-01, TheQuorrel-Linux.zip> \n"),
              std::string::npos);
    EXPECT_NE(log_text().find("install result: ready \n"), std::string::npos);
}

// Escape while a host has gone quiet in the middle of a piece: the stop is
// heard inside the transfer, and the result comes within a second of it.
TEST_F(Service, ACancelInsideAStalledPieceEndsTheInstallWithinASecond) {
    serve_feed("stall", "2026-02-01");
    UpdateService service{Updater(setup())};
    ASSERT_TRUE(service.check());
    const UpdateResult checked = wait_for(service);
    ASSERT_TRUE(checked.release);
    ASSERT_TRUE(service.install(*checked.release));
    // The index is small and comes whole; the changed pack stalls after its first KiB.
    auto stalled = [&] {
        // Of the ranges asked for, only the 300000-byte pack passes 100 KiB: noise does not
        // compress, and the unchanged 50000-byte file is not fetched. The count is of bytes asked
        // for, as a stalled answer sends far fewer.
        for (const auto& r : server_->requests())
            if (r.bytes > 100 * 1024) return true;
        return false;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stalled() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(stalled()) << "the pack was never asked for";
    // Gives the first bytes time to arrive, so that the cancel falls into the silence after them.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto asked = std::chrono::steady_clock::now();
    service.cancel();
    const UpdateResult result = wait_for(service);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(1500));
    EXPECT_EQ(result.kind, "installed");
    EXPECT_FALSE(result.plan);
    // The message is evaluated only when the check fails, which is when there is a problem to
    // dereference.
    EXPECT_FALSE(result.problem) << *result.problem;
    EXPECT_FALSE(fs::exists(updates() / "2026-02-01"));
}

TEST_F(Service, FailuresAreSentencesInTheResult) {
    // The second argument replaces the feed address of the setup.
    UpdateService unreachable{Updater(setup()), "http://127.0.0.1:1/feed.json"};
    ASSERT_TRUE(unreachable.check());
    const UpdateResult r = wait_for(unreachable);
    EXPECT_EQ(r.kind, "checked");
    EXPECT_FALSE(r.release);
    EXPECT_EQ(r.problem, "could not reach GitHub. Check your internet connection");
    EXPECT_NE(log_text().find("check result: None could not reach GitHub"), std::string::npos);

    // With the new version already in place there is nothing to fetch, and the service reports
    // that as a problem without a plan.
    fs::remove_all(install());
    fs::copy(v2(), install(), fs::copy_options::recursive);
    UpdateService service{Updater(setup())};
    Release release = *Updater(setup()).check();
    ASSERT_TRUE(service.install(release));
    const UpdateResult same = wait_for(service);
    EXPECT_FALSE(same.plan);
    EXPECT_EQ(same.problem, "this copy already has every file of that version");

    // The same service takes another job after a failed one. This time the connection breaks
    // before the archive can be compared with the installed files.
    release.asset_url = server_->url("drop", "TheQuorrel-Linux.zip");
    ASSERT_TRUE(service.install(release));
    const UpdateResult dropped = wait_for(service);
    EXPECT_FALSE(dropped.plan);
    EXPECT_EQ(dropped.problem,
              "the download stopped before it finished. Check your connection and try again");
    EXPECT_FALSE(fs::exists(updates() / "2026-02-01"));
}

// A release of a few megabytes that the server sends slowly and whole, so
// that the download is seen under way.
Release slow_release(const fs::path& www, const RangeServer& server) {
    // Stored noise keeps the transfer at its full 3 MiB. At 64 KiB every 20 ms that is 48 sends,
    // or about one second, long enough to catch it halfway.
    put(www / "big.zip", build_zip({{"TheQuorrel", noise(3 * 1048576, 5), false}}));
    Release release;
    release.tag = "2026-02-01";
    release.asset_name = "TheQuorrel-Linux.zip";
    release.asset_url = server.url("slow", "big.zip");
    release.asset_size = fs::file_size(www / "big.zip");
    return release;
}

TEST_F(Service, CancellingStopsTheInstallAndLeavesNothingStaged) {
    UpdateService service{Updater(setup())};
    const Release release = slow_release(www(), *server_);
    // The first round cancels right after the start and the second once progress shows, about a
    // third of the way in. Both must end alike, and the service must accept a job after a
    // cancelled one.
    for (bool wait_for_progress : {false, true}) {
        ASSERT_TRUE(service.install(release));
        EXPECT_EQ(service.percent(), 0);
        if (wait_for_progress) {
            // The slow server sends 64 KiB every 20 ms, and the percentage moves each megabyte.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (service.percent() == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_GT(service.percent(), 0);
            EXPECT_LT(service.percent(), 100);
        }
        service.cancel();
        const UpdateResult r = wait_for(service);
        EXPECT_EQ(r.kind, "installed");
        EXPECT_FALSE(r.plan);
        EXPECT_FALSE(r.problem);
        EXPECT_FALSE(fs::exists(updates() / "2026-02-01"));
    }
    EXPECT_NE(log_text().find("install result: none \n"), std::string::npos);
}

TEST_F(Service, AJobStillRunningWhenTheServiceGoesIsLeftToEnd) {
    const Release release = slow_release(www(), *server_);
    {
        UpdateService service{Updater(setup())};
        ASSERT_TRUE(service.install(release));
    }  // gone mid-download: the job notices the cancel and ends without touching freed memory
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // With the service gone, the log is where the job's end can be seen. Waiting for it also keeps
    // the server and the folders alive while the job still uses them.
    while (log_text().find("install result: none") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(log_text().find("install result: none \n"), std::string::npos);
}

}  // namespace
