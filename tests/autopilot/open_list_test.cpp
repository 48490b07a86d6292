#include "autopilot/open_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <random>

namespace quorrel {
namespace {

using Heap = std::priority_queue<OpenEntry, std::vector<OpenEntry>, std::greater<OpenEntry>>;

// Runs a search-like stream of pushes and pops through the list and through
// one binary heap side by side: every pop must give the same entry. Each pop
// pushes a few entries a little above it (the frontier of an open floor), and
// now and then one far above (a floor that costs much more) or slightly
// below (a heuristic that is not quite consistent).
void expect_heap_order(bool finite, double far_spread, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    OpenList list;
    for (int search = 0; search < 40; ++search) {
        list.clear(finite);
        Heap heap;
        int id = 0;
        auto push = [&](double f) {
            const OpenEntry e{f, f / 2.0, id % 7, id};
            ++id;
            list.push(e);
            heap.push(e);
        };
        push(unit(rng) * 100.0);
        for (int pops = 0; !heap.empty(); ++pops) {
            ASSERT_FALSE(list.empty());
            const OpenEntry got = list.pop();
            const OpenEntry want = heap.top();
            heap.pop();
            ASSERT_EQ(got.j, want.j) << "search " << search << " pop " << pops;
            if (pops > 400) continue;  // drain what is left
            for (int k = static_cast<int>(unit(rng) * 4.0); k > 0; --k) {
                const double r = unit(rng);
                push(r < 0.1 ? got.f + unit(rng) * far_spread : got.f + unit(rng) * 3.0 - 0.001 * unit(rng));
            }
        }
        EXPECT_TRUE(list.empty());
    }
}

TEST(OpenList, GivesEntriesInTheOrderOfOneHeap) {
    // Spreads within the ring, across its end, and far past it.
    for (double spread : {1.0, 16.0, 300.0, 5000.0}) {
        SCOPED_TRACE(spread);
        expect_heap_order(true, spread, 3);
    }
}

TEST(OpenList, EntriesWithoutFiniteNumbersKeepToOneHeap) { expect_heap_order(false, 300.0, 5); }

TEST(OpenList, EqualCostsComeOutByTheirCells) {
    OpenList list;
    list.clear(true);
    for (int i : {3, 1, 2}) list.push({5.0, 5.0, i, 0});
    list.push({5.0, 4.0, 9, 0});
    EXPECT_EQ(list.pop().i, 9);  // the cheaper way so far first
    for (int i : {1, 2, 3}) EXPECT_EQ(list.pop().i, i);
    EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace quorrel
