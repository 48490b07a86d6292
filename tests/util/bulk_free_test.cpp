/*
 * Checks that the allocator's fast bins are out of use while a BulkFree lives, and that with
 * nested ones they return only after the outermost is gone.
 */
#include "util/bulk_free.h"

#include <gtest/gtest.h>

#include "support/fast_bins.h"

namespace quorrel {
namespace {

TEST(BulkFree, SmallBlocksAreMergedAtOnceWhileOneLivesAndParkedAgainAfter) {
    if (!testing_support::fast_bins_visible()) GTEST_SKIP() << "this allocator shows no fast bins";
    // Without this starting state the last check would show nothing restored.
    EXPECT_TRUE(testing_support::fast_bins_in_use());
    {
        const BulkFree outer;
        EXPECT_FALSE(testing_support::fast_bins_in_use());
        {
            const BulkFree inner;
            EXPECT_FALSE(testing_support::fast_bins_in_use());
        }
        EXPECT_FALSE(testing_support::fast_bins_in_use()) << "the outer one still lives";
    }
    EXPECT_TRUE(testing_support::fast_bins_in_use());
}

}  // namespace
}  // namespace quorrel
