#include "util/shared_memo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quorrel {
namespace {

TEST(SharedMemo, WorksAKeyOutOnceAndKeepsNothingOfWorkThatFailed) {
    SharedMemo<std::string, int> memo;
    int worked = 0;
    auto seven = [&] { return ++worked, 7; };
    EXPECT_EQ(memo.get(std::string("a"), seven), 7);
    EXPECT_EQ(memo.get(std::string("a"), [] { return 8; }), 7);
    EXPECT_EQ(worked, 1);

    EXPECT_THROW(memo.get(std::string("b"), []() -> int { throw std::runtime_error("unreadable"); }),
                 std::runtime_error);
    EXPECT_EQ(memo.get(std::string("b"), [] { return 2; }), 2) << "the failure was kept";

    memo.clear();
    EXPECT_EQ(memo.get(std::string("a"), [] { return 9; }), 9);
}

// Threads asking for a new key at once may each work it out, but all of
// them are handed the one value kept.
TEST(SharedMemo, EveryThreadGetsTheOneValueKept) {
    SharedMemo<std::string, int> memo;
    std::atomic<int> next{0};
    std::vector<int> got(16);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < got.size(); ++t)
        threads.emplace_back([&, t] { got[t] = memo.get(std::string("key"), [&] { return ++next; }); });
    for (auto& t : threads) t.join();
    for (const int g : got) EXPECT_EQ(g, got[0]);
    EXPECT_EQ(memo.get(std::string("key"), [] { return -1; }), got[0]);
}

}  // namespace
}  // namespace quorrel
