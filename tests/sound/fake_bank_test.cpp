/*
 * Checks a bank that holds sounds declared by name and hands them out as one shared object per
 * name, as fresh objects, or as a random pick by prefix, substring or list. The first fixture
 * works from declarations alone; the second puts small files in a temporary folder, because ensure
 * and add_file ask whether a path exists before they declare it. A declaration has to come before
 * a lookup, and the shared sound is made by the first lookup that wants it. Random picks draw from
 * a generator owned by the test, so a fixed seed repeats them.
 */
#include "sound/fake_bank.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace fs = std::filesystem;

namespace quorrel {
namespace {

// Members are built in the order they are declared and destroyed in reverse, so the clock and the
// generator stand above the bank that is given them.
struct FakeBankFixture : ::testing::Test {
    SimClock clock;
    Rng rng{7};
    FakeBank bank{clock, "", &rng};

    void declare(const std::string& name, double duration = 1.0, bool spatialized = false) {
        SoundSpec spec;
        spec.name = name;
        spec.path = "sounds/" + name + ".m4a";
        spec.spatialized = spatialized;
        bank.declare(spec, duration);
    }
    std::set<std::string> draws(const std::function<SoundPtr()>& lookup, int n = 200) {
        std::set<std::string> seen;
        for (int i = 0; i < n; ++i) {
            auto s = lookup();
            seen.insert(s ? s->name() : "<none>");
        }
        return seen;
    }
};

TEST_F(FakeBankFixture, OneSharedSoundPerNameMadeOnFirstUse) {
    declare("door", 2.0, true);
    EXPECT_TRUE(bank.live_sounds().empty());  // declaring makes nothing
    auto a = bank.sound("door");
    ASSERT_TRUE(a);
    EXPECT_EQ(a, bank.sound("door"));
    EXPECT_EQ(a->duration(), 2.0);
    EXPECT_TRUE(a->spatialized());
    auto fresh = bank.new_sound("door");
    EXPECT_NE(fresh, a);
    EXPECT_EQ(bank.live_sounds(), std::vector<SoundPtr>{a});  // the uncached one is not live
}

TEST_F(FakeBankFixture, EmptyOrUndeclaredNamesFindNothing) {
    declare("a");
    EXPECT_EQ(bank.sound(""), nullptr);
    EXPECT_EQ(bank.sound("b"), nullptr);
    EXPECT_EQ(bank.new_sound("b"), nullptr);
    EXPECT_FALSE(bank.has(""));
    EXPECT_TRUE(bank.has("a"));
    EXPECT_TRUE(bank.live_sounds().empty());
}

TEST_F(FakeBankFixture, PrefixLookupsChooseAmongMatchingNamesOnly) {
    // The declared order differs from the alphabetical one, foot_b before foot_a, so the sorted
    // lookup and the one in declared order must give different lists.
    for (const char* n : {"foot_b", "foot_a", "footstool", "trip_x"}) declare(n);
    EXPECT_EQ(bank.names_with_prefix("foot_"), (std::vector<std::string>{"foot_a", "foot_b"}));
    EXPECT_EQ(bank.names_in_order("foot_"), (std::vector<std::string>{"foot_b", "foot_a"}));
    EXPECT_EQ(draws([&] { return bank.any_sound_with_prefix("foot_"); }),
              (std::set<std::string>{"foot_a", "foot_b"}));
    EXPECT_EQ(bank.any_sound_with_prefix("nothing"), nullptr);
    // "footstool" counts here, where the prefix "foot_" left it out for want of the underscore;
    // "trip_x" holds no "oo".
    EXPECT_EQ(draws([&] { return bank.any_sound_containing("oo"); }),
              (std::set<std::string>{"foot_a", "foot_b", "footstool"}));
    EXPECT_EQ(bank.any_sound_containing("zzz"), nullptr);
}

TEST_F(FakeBankFixture, SoundListDropsEmptyPiecesAndDoesNotRetry) {
    declare("a");
    declare("b");
    EXPECT_EQ(draws([&] { return bank.from_sound_list("a&&b&"); }), (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(bank.from_sound_list(""), nullptr);
    EXPECT_EQ(bank.from_sound_list("&&"), nullptr);
    // An undeclared piece, once chosen, gives nothing rather than another piece.
    EXPECT_EQ(draws([&] { return bank.from_sound_list("a&missing"); }),
              (std::set<std::string>{"a", "<none>"}));
}

TEST_F(FakeBankFixture, SameSeedMakesTheSameChoices) {
    for (const char* n : {"s_a", "s_b", "s_c", "s_d"}) declare(n);
    // Each call builds its own generator and bank, so no earlier draw shifts the sequence. The
    // names are declared again in the same order, which leaves the seed as the one thing that
    // differs between calls.
    auto sequence = [&](std::uint64_t seed) {
        Rng r(seed);
        FakeBank b(clock, "", &r);
        for (const auto& n : bank.declared_names()) {
            SoundSpec spec;
            spec.name = n;
            b.declare(spec, 1.0);
        }
        std::string out;
        // The result is used without a null check, which holds because the four declared names all
        // start with "s_". Each name has three characters, so the 20 picks join into 60 characters
        // that compare pick by pick.
        for (int i = 0; i < 20; ++i) out += b.any_sound_with_prefix("s_")->name();
        return out;
    };
    EXPECT_EQ(sequence(3), sequence(3));
    EXPECT_NE(sequence(3), sequence(4));
}

TEST_F(FakeBankFixture, RedeclaringKeepsThePlaceAndDropsTheSharedSound) {
    declare("a");
    declare("b");
    // Holding on to the first object keeps its address from being reused, so the later pointer
    // comparison really tells a new object from the old one.
    auto old = bank.sound("a");
    declare("a", 5.0);
    EXPECT_EQ(bank.declared_names(), (std::vector<std::string>{"a", "b"}));
    auto now = bank.sound("a");
    EXPECT_NE(now, old);
    EXPECT_EQ(now->duration(), 5.0);
    EXPECT_EQ(bank.live_sounds(), std::vector<SoundPtr>{now});
}

TEST_F(FakeBankFixture, StopAllStopsEverySharedSound) {
    declare("a", 5.0);
    declare("b", 5.0);
    bank.stop_all();  // nothing made yet: nothing happens
    EXPECT_TRUE(clock.log.empty());
    bank.sound("a")->play();
    bank.sound("b")->play();
    // The clock never moves in this test, so neither 5-second sound can have run out by itself; if
    // they are silent afterwards, this call did it.
    bank.stop_all();
    EXPECT_FALSE(bank.sound("a")->playing());
    EXPECT_FALSE(bank.sound("b")->playing());
    // The log was empty before the two plays, so the four entries come from those plays and the
    // stop of each sound.
    EXPECT_EQ(clock.log.size(), 4u);
}

TEST_F(FakeBankFixture, PreloadAllMakesEveryDeclaredSound) {
    declare("a");
    declare("b");
    EXPECT_EQ(bank.preload_all(), 2u);
    EXPECT_EQ(bank.live_sounds().size(), 2u);
}

// ensure and add_file look at the game data on disk.
struct FakeBankFiles : ::testing::Test {
    // The process id keeps test processes that run side by side out of each other's folder. Tests
    // within one process use the same path in turn, which works because TearDown removes it after
    // each.
    fs::path root = fs::temp_directory_path() / ("quorrel_fakebank_" + std::to_string(::getpid()));
    SimClock clock;
    Rng rng{1};
    void SetUp() override {
        fs::create_directories(root / "quorrel_sounds/prompts");
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before the test body starts. Its one byte is no real audio; these tests need it only to
        // exist.
        std::ofstream(root / "quorrel_sounds/prompts/prompt_x.m4a") << "x";
        std::ofstream(root / "other.m4a") << "x";
    }
    void TearDown() override { fs::remove_all(root); }
};

TEST_F(FakeBankFiles, EnsureDeclaresOnlyExistingFilesAndKeepsEarlierDeclarations) {
    FakeBank bank(clock, root.string(), &rng);
    EXPECT_TRUE(bank.ensure("prompt_x", "quorrel_sounds/prompts/prompt_x.m4a", false));
    EXPECT_FALSE(bank.ensure("prompt_y", "quorrel_sounds/prompts/prompt_y.m4a", false));
    EXPECT_FALSE(bank.has("prompt_y"));
    // The path is read through the concrete type, so the cast has to succeed before anything else
    // is checked.
    auto s = std::dynamic_pointer_cast<FakeSound>(bank.sound("prompt_x"));
    ASSERT_TRUE(s);
    EXPECT_EQ(fs::path(s->path()), root / "quorrel_sounds/prompts/prompt_x.m4a");
    EXPECT_FALSE(s->spatialized());
    // Already declared: true, and the old path stays.
    EXPECT_TRUE(bank.ensure("prompt_x", "other.m4a"));
    // other.m4a does exist, so it is the earlier declaration that keeps the old path, not a
    // missing file. The shared object survives too, unlike after a second declare.
    EXPECT_EQ(bank.sound("prompt_x"), s);
    EXPECT_EQ(fs::path(s->path()), root / "quorrel_sounds/prompts/prompt_x.m4a");
}

TEST_F(FakeBankFiles, AddFileReplacesOnlyWhenTheFileExists) {
    FakeBank bank(clock, root.string(), &rng);
    EXPECT_TRUE(bank.add_file("click", (root / "other.m4a").string(), false));
    auto first = bank.sound("click");
    EXPECT_FALSE(bank.add_file("click", (root / "missing.m4a").string()));
    // A refused add_file must leave the old declaration and its shared sound untouched, so the
    // same pointer comes back.
    EXPECT_EQ(bank.sound("click"), first);
    EXPECT_TRUE(bank.add_file("click", (root / "quorrel_sounds/prompts/prompt_x.m4a").string()));
    EXPECT_NE(bank.sound("click"), first);
    // Its kind follows its folder unless the caller says.
    EXPECT_EQ(bank.spec("click")->kind, SoundKind::narration);
    EXPECT_TRUE(bank.add_file("click", (root / "other.m4a").string(), false, false, SoundKind::interface));
    EXPECT_EQ(bank.spec("click")->kind, SoundKind::interface);
}

TEST_F(FakeBankFiles, LengthsComeFromTheDeclarationElseTheProbe) {
    FileProbe probe;
    probe.exists = [](const std::string& path) { return path.ends_with(".m4a"); };
    // The pretended length is the number of characters in the path, so a duration also tells which
    // path was measured.
    probe.seconds = [](const std::string& path) { return static_cast<double>(path.size()); };
    FakeBank bank(clock, "/data", &rng, probe);

    SoundSpec bare;
    bare.name = "bare";
    bank.declare(bare);
    EXPECT_EQ(bank.sound("bare")->duration(), 1.0);  // no file to measure

    // The probe, not the disk, says what exists and how long it lasts.
    ASSERT_TRUE(bank.ensure("step", "s/step.m4a"));
    EXPECT_FALSE(bank.ensure("note", "s/note.txt"));
    // The relative path was joined to the root before it was measured: "/data/s/step.m4a" has 16
    // characters, hence 16 seconds.
    EXPECT_EQ(bank.sound("step")->duration(), static_cast<double>(std::string("/data/s/step.m4a").size()));

    // A given length lasts only as long as its declaration.
    SoundSpec click;
    click.name = "click";
    click.path = "/x/click.m4a";
    // The given 0.25 wins over the probe, which would answer 12 for this path.
    bank.declare(click, 0.25);
    EXPECT_EQ(bank.sound("click")->duration(), 0.25);
    ASSERT_TRUE(bank.add_file("click", "/x/click2.m4a"));
    // add_file was given no length, so the earlier 0.25 is gone and the probe measures the new
    // path: 13 characters, 13 seconds.
    EXPECT_EQ(bank.sound("click")->duration(), static_cast<double>(std::string("/x/click2.m4a").size()));
}

}  // namespace
}  // namespace quorrel
