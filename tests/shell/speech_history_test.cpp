/*
 * Checks that a history of spoken sentences steps back one at a time, stays on the oldest, returns
 * to the newest when one is added, and drops the oldest beyond its capacity.
 */
#include "shell/speech_history.h"

#include <gtest/gtest.h>

#include <string>

namespace quorrel {
namespace {

TEST(SpeechHistoryTest, StepsBackToTheOldestAndANewSentenceComesBackToTheNewest) {
    SpeechHistory history;
    EXPECT_EQ(history.current(), std::nullopt);
    EXPECT_EQ(history.previous(), std::nullopt);
    history.add("one");
    history.add("");  // nothing was said
    history.add("two");
    history.add("three");
    EXPECT_EQ(history.size(), 3u);
    EXPECT_EQ(history.current(), "three");
    EXPECT_EQ(history.previous(), "two");
    EXPECT_EQ(history.current(), "two") << "repeating says the sentence stepped back to";
    EXPECT_EQ(history.previous(), "one");
    EXPECT_TRUE(history.at_oldest());
    EXPECT_EQ(history.previous(), "one") << "it stays on the oldest";
    history.add("four");
    EXPECT_FALSE(history.at_oldest());
    EXPECT_EQ(history.current(), "four");
    EXPECT_EQ(history.previous(), "three");
}

TEST(SpeechHistoryTest, KeepsTheLastTwenty) {
    SpeechHistory history;
    for (int i = 1; i <= 25; ++i) history.add("sentence " + std::to_string(i));
    EXPECT_EQ(history.size(), SpeechHistory::CAPACITY);
    // Stays empty if the history is at its oldest from the start, and the comparison below then
    // fails.
    std::optional<std::string> oldest;
    while (!history.at_oldest()) oldest = history.previous();
    // Of 25 sentences the first five are dropped, which leaves 6 to 25, twenty in all.
    EXPECT_EQ(oldest, "sentence 6");
}

}  // namespace
}  // namespace quorrel
