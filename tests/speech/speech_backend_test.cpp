#include "speech/speech_backend.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorrel {
namespace {

TEST(SpeechBackend, TheInterfaceItselfIsSilent) {
    SpeechBackend silent;
    EXPECT_EQ(silent.name(), "null");
    EXPECT_FALSE(silent.speak("hello", true));
    EXPECT_FALSE(silent.braille("hello"));
    EXPECT_FALSE(silent.cancel());
}

TEST(NullSpeech, RecordsEverySpokenTextInOrderWhateverTheInterrupt) {
    NullSpeech null;
    EXPECT_TRUE(null.speak("a", true));
    EXPECT_TRUE(null.speak("b"));
    EXPECT_TRUE(null.speak("", false));
    EXPECT_EQ(null.spoken, (std::vector<std::string>{"a", "b", ""}));
    EXPECT_FALSE(null.braille("a"));
    EXPECT_TRUE(null.cancel());
    EXPECT_EQ(null.spoken.size(), 3u) << "cancel does not forget what was said";
    EXPECT_EQ(null.name(), "null");
}

TEST(CreateSpeech, APreferredKindThatCannotBeMadeGivesSilenceNotTheNextKind) {
    // Neither screen reader exists on this platform, and an unknown kind is
    // skipped: each preference on its own must still give a working backend.
    for (const char* kind : {"nvda", "sapi", "voiceover", "no such reader", "", "null"}) {
        SCOPED_TRACE(kind);
        std::string noticed;
        auto backend = create(std::string(kind), [&](const std::string& line) { noticed += line; });
        ASSERT_NE(backend, nullptr);
        EXPECT_EQ(backend->name(), "null");
        EXPECT_NE(dynamic_cast<NullSpeech*>(backend.get()), nullptr);
        EXPECT_EQ(noticed, "") << "failing to make a backend is not worth a line on the console";
    }
}

}  // namespace
}  // namespace quorrel
