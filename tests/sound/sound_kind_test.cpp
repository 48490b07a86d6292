/*
 * Runs a table of paths through kind_of_path, which tells a sound's kind from the folders in its
 * path and falls back on effects.
 */
#include "sound/sound_kind.h"

#include <gtest/gtest.h>

namespace quorrel {
namespace {

TEST(SoundKindTest, TheFolderTellsTheKind) {
    struct Case {
        const char* path;
        SoundKind kind;
    };
    // When two telling folders meet, as with atmos inside narration, the result is atmosphere. The
    // leading part of a path does not matter: relative and absolute ones both work.
    const Case cases[] = {
        {"quorrel_sounds/narration/cutscene_friday3.m4a", SoundKind::narration},
        {"/data/quorrel_sounds/prompts/prompt_d_lvl1_a.m4a", SoundKind::narration},
        {"quorrel_sounds/atmos/atmos_wind.m4a", SoundKind::atmosphere},
        {"quorrel_sounds/music/theme.m4a", SoundKind::atmosphere},
        {"quorrel_sounds/effects/beacon_chime.m4a", SoundKind::effects},
        {"quorrel_sounds/footsteps/gravel/foot_gravel_s1_L_a.m4a", SoundKind::effects},
        {"quorrel_sounds/monsters/dog_snarl.m4a", SoundKind::effects},
        {"narration.m4a", SoundKind::effects},  // a file's own name tells nothing
        {"quorrel_sounds/narration/atmos/under.m4a", SoundKind::atmosphere},
        {"", SoundKind::effects},
    };
    // The path is printed on failure, since the rows share this one line.
    for (const Case& c : cases) EXPECT_EQ(kind_of_path(c.path), c.kind) << c.path;
}

}  // namespace
}  // namespace quorrel
