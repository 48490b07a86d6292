/*
 * Tests the background writing of save files, through SaveQueue itself and through the player
 * files that use it. Writes handed over with submit run on the queue's thread, and finish blocks
 * until they are done. Two tests first hold that thread, check memory and disk while later writes
 * wait, then release it and look again. A failed write does not throw at the caller; take_failure
 * gives it back.
 */
#include "save/save_queue.h"

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "save/master_volume.h"
#include "save/progress.h"
#include "save/settings.h"
#include "support/temp_dir.h"

namespace quorrel {
namespace {

namespace fs = std::filesystem;
using testing_support::slurp;
using testing_support::TempDir;

// Holds the queue's thread in a write of its own until released, so what is
// handed over meanwhile can be seen waiting.
class HeldQueue {
public:
    HeldQueue() {
        // Blocks the queue's thread until set_value, so later submits can only line up behind it.
        queue.submit("held", [this] { released.get_future().wait(); });
    }
    ~HeldQueue() { release(); }
    void release() {
        // A promise takes its value once and a second set_value throws, so done lets both the test
        // and the destructor call release.
        if (!done) released.set_value();
        done = true;
    }

    SaveQueue queue;

private:
    std::promise<void> released;
    bool done = false;
};

TEST(SaveQueue, WritesInOrderAndANewerWriteOfAFileReplacesOneStillWaiting) {
    std::vector<std::string> order;
    {
        HeldQueue held;
        held.queue.submit("a", [&] { order.push_back("a1"); });
        held.queue.submit("b", [&] { order.push_back("b1"); });
        // a2 takes the place of the waiting a1, ahead of b1, so the result is a2, b1 and a1 never
        // runs.
        held.queue.submit("a", [&] { order.push_back("a2"); });
        // The throw must not end the queue's thread: b2, submitted later, still has to be written.
        held.queue.submit("c", [&] { throw std::runtime_error("disk full"); });
        EXPECT_TRUE(order.empty()) << "handing over never waits for the disk";
        held.release();
        held.queue.finish();
        EXPECT_EQ(order, (std::vector<std::string>{"a2", "b1"}));
        held.queue.submit("b", [&] { order.push_back("b2"); });
    }
    // The queue's end waits for what it was given.
    EXPECT_EQ(order, (std::vector<std::string>{"a2", "b1", "b2"}));
}

TEST(SaveQueue, TheFirstFailureOfARunIsToldOnce) {
    SaveQueue queue;
    EXPECT_FALSE(queue.take_failure().has_value());
    queue.submit("/x/first/file.json", [] { throw std::runtime_error("read-only"); });
    queue.submit("/x/second/file.json", [] { throw std::runtime_error("read-only"); });
    queue.finish();
    const auto failure = queue.take_failure();
    ASSERT_TRUE(failure.has_value());
    // The folder is the parent of the path given to submit, and of the two failures the earlier
    // one is kept.
    EXPECT_EQ(failure->folder, fs::path("/x/first"));
    queue.submit("/x/third/file.json", [] { throw std::runtime_error("read-only"); });
    // Once a failure has been taken, later ones stay silent, whether thrown by a write or reported
    // directly.
    queue.report_failure({"/x/fourth"});
    queue.finish();
    EXPECT_FALSE(queue.take_failure().has_value()) << "the player heard it already";
}

// Every player file handed to the queue: the change is in memory at once,
// reaches the disk only when the queue's thread gets to it, and is there
// once the queue has finished, as on the way out of the game.
TEST(SaveQueue, EveryPlayerFileIsWrittenOffTheCallersThreadAndIsOnDiskAtTheEnd) {
    TempDir dir;
    const fs::path settings_file = dir.path() / "settings.json";
    const fs::path progress_file = dir.path() / "progress.json";
    const std::string volume_file = (dir.path() / "audio.json").string();
    Settings settings(settings_file);
    GameProgress progress(progress_file);
    // The Settings constructor has already written its defaults, so this is the text that must
    // still be there while the queue is held.
    const std::string settings_before = slurp(settings_file);

    HeldQueue held;
    settings.set_save_queue(&held.queue);
    progress.set_save_queue(&held.queue);
    settings.set_check_updates(false);
    progress.player_did_win_level("quorRel_1", "quorRel_2");
    progress.save_skippable_sound("intro");
    save_master_volume(volume_file, 2.0, &held.queue);

    EXPECT_FALSE(settings.check_updates());
    EXPECT_TRUE(progress.is_level_unlocked("quorRel_2"));
    EXPECT_EQ(slurp(settings_file), settings_before);
    EXPECT_FALSE(fs::exists(progress_file));
    EXPECT_FALSE(fs::exists(volume_file));

    held.release();
    held.queue.finish();
    EXPECT_FALSE(Settings(settings_file).check_updates());
    GameProgress again(progress_file);
    EXPECT_TRUE(again.is_level_completed("quorRel_1"));
    EXPECT_TRUE(again.is_level_unlocked("quorRel_2"));
    EXPECT_TRUE(again.can_skip_sound("intro"));
    EXPECT_EQ(load_master_volume(volume_file), 2.0);
    EXPECT_FALSE(held.queue.take_failure().has_value());
}

TEST(SaveQueue, AProgressWriteFromTheQueueStillKeepsAnotherCopysKeys) {
    TempDir dir;
    const fs::path file = dir.path() / "progress.json";
    GameProgress mine(file);
    GameProgress other(file);
    // Written at once, since other has no queue. mine was loaded before this and does not know the
    // key, so its own write has to take in what is on disk.
    other.save_skippable_sound("theirs");
    SaveQueue queue;
    mine.set_save_queue(&queue);
    mine.save_skippable_sound("mine");
    queue.finish();
    GameProgress both(file);
    EXPECT_TRUE(both.can_skip_sound("theirs"));
    EXPECT_TRUE(both.can_skip_sound("mine"));
}

}  // namespace
}  // namespace quorrel
