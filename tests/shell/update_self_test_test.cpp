// The update self-test's report up to the hand-off; the hand-off itself is
// run for real by the update program test.

#include "shell/update_self_test.h"

#include <gtest/gtest.h>

#include "update/update_fixture.h"

namespace quorrel {
namespace {

using testing_support::UpdateFixture;

// Pins down the exact report text and result code of selftest_update for an updater that may not
// update, a feed with nothing newer, and two kinds of failure. Each test points a fresh Updater at
// the fixture's server where a feed is needed, runs the self-test once and compares what comes
// back. A code of 0 means passed and 1 means a problem was reported.
class UpdateSelftestReport : public UpdateFixture {};

TEST_F(UpdateSelftestReport, ACopyThatCannotUpdatePassesAndSaysWhy) {
    const UpdateSelftest r =
        selftest_update(Updater(setup()), {false, "this is the source version, which updates with git"});
    EXPECT_EQ(r.report,
              "version: 2026-01-01\ncan update: False this is the source version, which updates with git\n");
    EXPECT_EQ(r.code, 0);
}

TEST_F(UpdateSelftestReport, NothingNewerIsOfferedAsNone) {
    serve_feed("files", "2026-01-01");
    const UpdateSelftest r = selftest_update(Updater(setup()), {true, ""});
    EXPECT_EQ(r.report, "version: 2026-01-01\ncan update: True \noffered: None\n");
    EXPECT_EQ(r.code, 0);
}

TEST_F(UpdateSelftestReport, AnUpdaterFailureIsAProblemAndFails) {
    struct Case {
        const char* feed_mode;
        const char* asset_mode;
        const char* before;  // the report's lines ahead of the problem
    };
    // The first row fails at the feed, so no offer is printed; the second gets past it, so the
    // offered line precedes the problem.
    const Case cases[] = {
        {"s500", "files", "version: 2026-01-01\ncan update: True \n"},
        {"files", "s404", "version: 2026-01-01\ncan update: True \noffered: 2026-02-01\n"},
    };
    for (const Case& c : cases) {
        serve_feed(c.asset_mode, "2026-02-01");
        UpdaterSetup s = setup();
        s.feed_url = server_->url(c.feed_mode, "feed.json");
        const UpdateSelftest r = selftest_update(Updater(s), {true, ""});
        // rfind from position 0 can match only at the start, so this fixes the earlier lines and
        // leaves the problem's wording free.
        EXPECT_EQ(r.report.rfind(std::string(c.before) + "problem: ", 0), 0u) << r.report;
        EXPECT_EQ(r.report.find("handed over"), std::string::npos) << r.report;
        EXPECT_EQ(r.code, 1) << r.report;
    }
}

}  // namespace
}  // namespace quorrel
