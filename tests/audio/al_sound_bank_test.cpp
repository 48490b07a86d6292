/*
 * Exercises AlSoundBank, which declares sounds from playlist files and decodes them through an
 * AudioEngine on first use. Each test gets its own data root with small generated sound files,
 * writes the playlists it needs, makes a bank and then loads them. Declaring only records where a
 * sound lies and how it is to be played, while sound, new_sound and the preload calls fill the
 * engine's buffer cache, which several banks share. Banks are locals of the test body and so are
 * gone before the fixture's engine.
 */
#include "audio/al_sound_bank.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "audio/engine_test_support.h"
#include "util/errors.h"

using namespace quorrel;
using namespace quorrel::testing_support;
using testing::ElementsAre;

namespace {

// Registration has to happen before RUN_ALL_TESTS, and the initialiser of a variable at namespace
// scope does that without a main function here. GoogleTest takes ownership of the environment and
// deletes it.
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new EngineEnvironment);

// A game data root with sound files and playlists, made per test.
class Bank : public testing::Test {
protected:
    void SetUp() override {
        // The folder carries the test's name, so playlists written by one test are not found by
        // another in the same run.
        root = EngineEnvironment::dir /
               ("data_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(root / "meta" / "S3DPlayListModel");
        // The names are picked for the random lookups: "footstool" begins with "foot" but not with
        // "foot_", and "trip" stands at the start of one name and at the end of another.
        for (const char* name :
             {"foot_a", "foot_b", "footstool", "drip", "trip_stone", "stone_trip", "beacon"})
            sound_file("quorrel_sounds/level", name, 1);
        sound_file("quorrel_sounds/level", "wide", 2);
        engine = std::make_unique<AudioEngine>(EngineEnvironment::options());
        engine->open(true, true);
    }

    // Writes a tone of 0.2 seconds, which is 8820 frames at 44100 Hz, below the data root. The
    // duration test relies on that length.
    void sound_file(const std::string& folder, const std::string& name, int channels) {
        fs::create_directories(root / folder);
        write_wav(root / folder / (name + ".m4a"), channels, 44100, tone(0.2, 400, 0.1, channels));
    }

    // Takes the full file name, while load_playlist is given just the stem: "level1" finds
    // "level1.S3DPlayListModel#0.sexp". The stream closes at the end of the statement, so the bank
    // can read the file straight away.
    void playlist(const std::string& file, const std::string& text) {
        std::ofstream(root / "meta" / "S3DPlayListModel" / file) << text;
    }

    // The flags go in front of the bundle, so "(gain 0.5)" gives "(sound (gain 0.5) (bundle
    // ...))". The folder in the bundle is relative to the data root.
    static std::string decl(const std::string& name, const std::string& flags = "") {
        return "(sound " + flags + " (bundle (path quorrel_sounds/level) (name " + name +
               ") (extension m4a)))\n";
    }

    // The generator stays the caller's. Declare it before the bank, as the random test does, so
    // that it outlives the bank.
    AlSoundBank make_bank(Rng* rng = nullptr) { return AlSoundBank(*engine, root.string(), "", rng); }

    fs::path root;
    std::unique_ptr<AudioEngine> engine;
};

// The level names itself and its include names the level again, so loading must not go round in
// circles. A declaration without a sound file and an include without a playlist file are passed
// over.
TEST_F(Bank, LoadsAPlaylistWithItsIncludesOnce) {
    playlist("level1.S3DPlayListModel#0.sexp",
             "(playlist (name quorRel_1)\n" + decl("drip", "(spatialized 1) (gain 0.5)") + decl("beacon") +
                 decl("missing_file") + "(playlist (name _footsteps_stone.S3DPlayListModel#0))\n" +
                 "(playlist (name no_such_playlist))\n" + "(playlist (name level1.S3DPlayListModel#0)))");
    playlist("_footsteps_stone.S3DPlayListModel#0.sexp", "(playlist " + decl("foot_a") + decl("foot_b") +
                                                             decl("beacon", "(spatialized 1) (preload 1)") +
                                                             "(playlist (name level1.S3DPlayListModel#0)))");
    auto bank = make_bank();
    // Counted are "drip", "beacon", "foot_a", "foot_b" and "beacon" once more, which makes 5,
    // while the bank holds 4 names.
    EXPECT_EQ(bank.load_playlist("level1"), 5u);  // the replaced declaration counts too
    EXPECT_EQ(bank.name(), "quorRel_1");
    // A replaced declaration keeps its first place, so "beacon" stays second although the include
    // declared it last.
    EXPECT_THAT(bank.declared_names(), ElementsAre("drip", "beacon", "foot_a", "foot_b"));
    // The include's declaration of a name replaces the level's.
    ASSERT_NE(bank.spec("beacon"), nullptr);
    EXPECT_TRUE(bank.spec("beacon")->spatialized);
    EXPECT_TRUE(bank.spec("beacon")->preload);
    EXPECT_EQ(bank.spec("drip")->gain, 0.5);
    // Compared as paths and not as strings, so a difference in separators on Windows does not
    // matter.
    EXPECT_EQ(std::filesystem::path(bank.spec("drip")->path), root / "quorrel_sounds/level/drip.m4a");
    EXPECT_FALSE(bank.has("missing_file"));
    EXPECT_EQ(engine->buffers_cached(), 0u);  // declaring decodes nothing

    // Loading again re-declares without re-reading; a missing playlist adds nothing.
    EXPECT_EQ(bank.load_playlist("level1"), 5u);
    EXPECT_EQ(bank.load_playlist("nothing_here"), 0u);
    EXPECT_EQ(bank.size(), 4u);
}

TEST_F(Bank, ADeclarationsKindComesFromItsFolder) {
    sound_file("quorrel_sounds/narration", "line", 1);
    sound_file("quorrel_sounds/atmos", "wind", 1);
    playlist("kinds.S3DPlayListModel#0.sexp",
             "(playlist " + decl("drip") +
                 "(sound (bundle (path quorrel_sounds/narration) (name line) (extension m4a)))"
                 "(sound (bundle (path quorrel_sounds/atmos) (name wind) (extension m4a))))");
    auto bank = make_bank();
    ASSERT_EQ(bank.load_playlist("kinds"), 3u);
    EXPECT_EQ(bank.spec("drip")->kind, SoundKind::effects);
    EXPECT_EQ(bank.spec("line")->kind, SoundKind::narration);
    EXPECT_EQ(bank.spec("wind")->kind, SoundKind::atmosphere);
}

// The first playlist loaded settles the name for good. It has none of its own, so its stem is
// used, and the name in the second playlist changes nothing.
TEST_F(Bank, TheNameComesFromTheFirstPlaylistOrItsStem) {
    playlist("unnamed.S3DPlayListModel#0.sexp", "(playlist " + decl("drip") + ")");
    playlist("named.S3DPlayListModel#0.sexp", "(playlist (name Named) " + decl("beacon") + ")");
    auto bank = make_bank();
    EXPECT_EQ(bank.name(), "");
    bank.load_playlist("unnamed");
    bank.load_playlist("named");
    EXPECT_EQ(bank.name(), "unnamed");
}

// The outer list is never closed. A playlist that does not exist merely adds nothing, but one that
// cannot be parsed must throw.
TEST_F(Bank, AMalformedPlaylistIsAnError) {
    playlist("broken.S3DPlayListModel#0.sexp", "(playlist (name broken)");
    auto bank = make_bank();
    EXPECT_THROW(bank.load_playlist("broken"), DataError);
}

TEST_F(Bank, SoundsAreDecodedOnFirstUseAndShared) {
    playlist("level.S3DPlayListModel#0.sexp",
             "(playlist " + decl("drip", "(spatialized 1) (gain 0.25)") + decl("wide") + ")");
    auto bank = make_bank();
    bank.load_playlist("level");
    EXPECT_EQ(bank.sound(""), nullptr);
    EXPECT_EQ(bank.sound("undeclared"), nullptr);
    EXPECT_FALSE(bank.has(""));

    auto drip = bank.sound("drip");
    ASSERT_NE(drip, nullptr);
    EXPECT_EQ(bank.sound("drip"), drip);
    EXPECT_TRUE(drip->spatialized());
    EXPECT_DOUBLE_EQ(drip->gain(), 0.25);
    EXPECT_NEAR(drip->duration(), 0.2, 1e-9);
    EXPECT_EQ(bank.live_sounds(), std::vector<SoundPtr>{drip});

    // A private copy overlaps with the shared one and is nobody's live sound.
    auto copy = bank.new_sound("drip");
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, drip);
    EXPECT_EQ(bank.live_sounds().size(), 1u);
    EXPECT_EQ(engine->buffers_cached(), 1u);  // one file, one buffer

    // A second bank has its own sounds over the same buffer.
    auto other = make_bank();
    other.load_playlist("level");
    EXPECT_NE(other.sound("drip"), drip);
    EXPECT_EQ(engine->buffers_cached(), 1u);

    // The count of 2 includes "drip", which was decoded already. Only "wide" is new, so the cache
    // grows from 1 buffer to 2.
    EXPECT_EQ(bank.preload_all(), 2u);
    EXPECT_EQ(bank.live_sounds().size(), 2u);
    EXPECT_EQ(engine->buffers_cached(), 2u);
}

TEST_F(Bank, StopAllStopsEveryLiveSound) {
    playlist("level.S3DPlayListModel#0.sexp", "(playlist " + decl("drip") + decl("beacon") + ")");
    auto bank = make_bank();
    EXPECT_NO_THROW(bank.stop_all());  // nothing decoded yet
    bank.load_playlist("level");
    auto drip = bank.sound("drip");
    auto beacon = bank.sound("beacon");
    // Looping rules out that a sound simply reached its end. If it is silent after stop_all, it
    // was stopped, and ended must stay false for it.
    drip->set_looping(true);
    beacon->set_looping(true);
    drip->play();
    beacon->play();
    engine->render(512);
    bank.stop_all();
    EXPECT_FALSE(drip->playing());
    EXPECT_FALSE(beacon->playing());
    EXPECT_FALSE(drip->ended());
}

// Both "1" and "yes" count as set, and "beacon" without the flag stays undecoded.
TEST_F(Bank, PreloadDecodesOnlyTheMarkedOnes) {
    playlist("level.S3DPlayListModel#0.sexp", "(playlist " + decl("drip", "(preload 1)") + decl("beacon") +
                                                  decl("wide", "(preload yes)") + ")");
    auto bank = make_bank();
    bank.load_playlist("level");
    EXPECT_EQ(bank.preload(), 2u);
    EXPECT_EQ(bank.live_sounds().size(), 2u);
}

// The path given to ensure is relative to the data root, while add_file gets a full one. Both
// return false for a file that does not exist, and a failed add_file leaves the earlier
// declaration and its decoded sound in place.
TEST_F(Bank, EnsureAndAddFileDeclareLaterSounds) {
    sound_file("quorrel_sounds/prompts", "line_1", 1);
    auto bank = make_bank();
    EXPECT_TRUE(bank.ensure("line_1", "quorrel_sounds/prompts/line_1.m4a", false));
    EXPECT_FALSE(bank.spec("line_1")->spatialized);
    // Already declared: kept as it was.
    EXPECT_TRUE(bank.ensure("line_1", "quorrel_sounds/level/drip.m4a"));
    EXPECT_EQ(std::filesystem::path(bank.spec("line_1")->path), root / "quorrel_sounds/prompts/line_1.m4a");
    EXPECT_FALSE(bank.ensure("line_2", "quorrel_sounds/prompts/line_2.m4a"));
    EXPECT_FALSE(bank.has("line_2"));

    const std::string drip = (root / "quorrel_sounds/level/drip.m4a").string();
    const std::string beacon = (root / "quorrel_sounds/level/beacon.m4a").string();
    EXPECT_TRUE(bank.add_file("click", drip, false, true));
    auto first = bank.sound("click");
    EXPECT_FALSE(bank.add_file("click", (root / "nowhere.wav").string()));
    EXPECT_EQ(bank.sound("click"), first);

    // Redeclared: a new sound; the old one is in no list of the bank but still plays.
    first->play();
    // The test still holds the first sound through its shared pointer, which keeps it alive once
    // the bank has let go of it. The name stays in its old place in the list and appears once.
    EXPECT_TRUE(bank.add_file("click", beacon, false));
    auto second = bank.sound("click");
    EXPECT_NE(second, first);
    EXPECT_EQ(bank.live_sounds(), std::vector<SoundPtr>{second});
    EXPECT_TRUE(first->playing());
    EXPECT_THAT(bank.declared_names(), ElementsAre("line_1", "click"));
}

TEST_F(Bank, RandomLookupsAreReproducibleWithASeed) {
    playlist("level.S3DPlayListModel#0.sexp", "(playlist " + decl("footstool") + decl("foot_b") +
                                                  decl("foot_a") + decl("trip_stone") + decl("stone_trip") +
                                                  decl("drip") + ")");
    // Each run has its own generator and bank, so equal lists can come only from the equal seed.
    // The three kinds of draw share one generator, which makes their order part of the result.
    auto names_drawn = [&](std::uint64_t seed) {
        Rng rng(seed);
        auto bank = make_bank(&rng);
        bank.load_playlist("level");
        std::vector<std::string> out;
        for (int i = 0; i < 20; ++i) {
            out.push_back(bank.any_sound_with_prefix("foot_")->name());
            out.push_back(bank.any_sound_containing("trip")->name());
            // The list is split at '&' and empty pieces are skipped, which leaves "drip" and
            // "foot_a" to choose from. A list of separators alone gives null.
            out.push_back(bank.from_sound_list("drip&&foot_a&")->name());
        }
        EXPECT_EQ(bank.any_sound_with_prefix("nothing"), nullptr);
        EXPECT_EQ(bank.from_sound_list("&"), nullptr);
        return out;
    };
    const auto drawn = names_drawn(7);
    EXPECT_EQ(drawn, names_drawn(7));
    // Every round added three names, one for each kind of lookup, so steps of 3 bring each name to
    // its own check.
    for (std::size_t i = 0; i < drawn.size(); i += 3) {
        EXPECT_THAT(drawn[i], testing::AnyOf("foot_a", "foot_b"));
        EXPECT_THAT(drawn[i + 1], testing::AnyOf("trip_stone", "stone_trip"));
        EXPECT_THAT(drawn[i + 2], testing::AnyOf("drip", "foot_a"));
    }
}

}  // namespace
