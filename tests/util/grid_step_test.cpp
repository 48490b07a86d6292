/*
 * Checks that grid_step moves a value by steps counted from an anchor and stops at a lower or
 * upper limit. One table covers single calls. The other tests also feed each result into the next
 * call, to show that walking down from a limit that is off the grid still reaches the anchor.
 */
#include "util/grid_step.h"

#include <gtest/gtest.h>

namespace quorrel {
namespace {

TEST(GridStepTest, StepsLandOnTheGridAndBackOnTheAnchor) {
    struct Case {
        const char* what;
        double value, step, want;
    };
    // The turning speed: 15 a step around 120, from 30 to 400.
    const Case cases[] = {
        {"on the grid, up", 120.0, 15.0, 135.0},
        {"on the grid, down", 120.0, -15.0, 105.0},
        {"to the top limit", 390.0, 15.0, 400.0},
        {"at the top limit", 400.0, 15.0, 400.0},
        {"down from the top limit", 400.0, -15.0, 390.0},
        {"to the bottom limit", 45.0, -15.0, 30.0},
        {"off the grid, up", 127.0, 15.0, 135.0},
        {"off the grid, down", 127.0, -15.0, 105.0},
        {"a step far past a limit", 400.0, -1000.0, 30.0},
        {"a stored rounding is on the grid", 135.004, -15.0, 120.0},
        {"a bigger step", 120.0, 30.0, 150.0},
    };
    // An off-grid value counts from its nearest grid point: 127 is nearest to 120, so -15 gives
    // 105, not 120.
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(grid_step(c.value, c.step, 120.0, 30.0, 400.0), c.want) << c.what;
    }
}

TEST(GridStepTest, DecibelsComeBackToZeroFromTheCeiling) {
    // The master volume's ceiling is a gain of 8, about +18.06 dB; a file
    // keeps a gain to 4 decimals, so +2 dB comes back as +1.99997.
    const double ceiling = 18.0617997398;
    double db = ceiling;
    // The ceiling counts as 18, so the results run 16, 14 and so on, reaching 0 on the ninth step.
    for (int i = 0; i < 9; ++i) db = grid_step(db, -2.0, 0.0, -12.0412, ceiling);
    EXPECT_DOUBLE_EQ(db, 0.0);
    EXPECT_DOUBLE_EQ(grid_step(1.99997, 2.0, 0.0, -12.0412, ceiling), 4.0);
    EXPECT_DOUBLE_EQ(grid_step(16.0, 2.0, 0.0, -12.0412, ceiling), 18.0);
    EXPECT_DOUBLE_EQ(grid_step(18.0, 2.0, 0.0, -12.0412, ceiling), ceiling);
}

TEST(GridStepTest, FromTheTopLimitBackToTheDefault) {
    double rate = 400.0;
    // The first step only drops 400 to 390; 17 full steps of 15 then leave 135.
    for (int i = 0; i < 18; ++i) rate = grid_step(rate, -15.0, 120.0, 30.0, 400.0);
    EXPECT_DOUBLE_EQ(rate, 135.0);
    EXPECT_DOUBLE_EQ(grid_step(rate, -15.0, 120.0, 30.0, 400.0), 120.0);
}

}  // namespace
}  // namespace quorrel
