/*
 * Runs real system programs through run_command and checks both outcomes: a result carrying the
 * exit code and standard output, or an empty one when the program did not end by exiting in time.
 */
#include "util/run_command.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace quorrel;

namespace {

TEST(RunCommand, CollectsOutputAndExitCode) {
    auto r = run_command({"/bin/sh", "-c", "printf 'one\\ntwo'; echo noise >&2; exit 3"}, 5.0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_code, 3);
    EXPECT_EQ(r->output, "one\ntwo");  // standard error is not mixed in
}

TEST(RunCommand, ArgumentsReachTheProgramUnchanged) {
    auto r = run_command({"/bin/echo", "$HOME; rm -rf x", "'quoted'"}, 5.0);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->output, "$HOME; rm -rf x 'quoted'\n");
}

TEST(RunCommand, NothingWhenItCannotStartOrRunsTooLong) {
    EXPECT_FALSE(run_command({"/nonexistent/program"}, 1.0));
    EXPECT_FALSE(run_command({}, 1.0));
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(run_command({"/bin/sleep", "10"}, 0.3));
    // The bound lies well below the ten seconds sleep asks for, so a run_command that waited for
    // the child to finish would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_FALSE(run_command({"/bin/sh", "-c", "kill -9 $$"}, 5.0));  // killed, not exited
}

}  // namespace
