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

#ifdef _WIN32
// SAPI 5 is part of Windows (Wine has it too); NVDA's client library is not
// beside the test program.
constexpr const char* kinds_that_cannot_be_made[] = {"nvda", "voiceover", "no such reader", "", "null"};
#else
constexpr const char* kinds_that_cannot_be_made[] = {"nvda",           "sapi", "voiceover",
                                                     "no such reader", "",     "null"};
#endif

TEST(CreateSpeech, APreferredKindThatCannotBeMadeGivesSilenceNotTheNextKind) {
    // No screen reader exists here, and an unknown kind is skipped: each
    // preference on its own must still give a working backend.
    for (const char* kind : kinds_that_cannot_be_made) {
        SCOPED_TRACE(kind);
        std::string noticed;
        auto backend = create(std::string(kind), [&](const std::string& line) { noticed += line; });
        ASSERT_NE(backend, nullptr);
        EXPECT_EQ(backend->name(), "null");
        EXPECT_NE(dynamic_cast<NullSpeech*>(backend.get()), nullptr);
        EXPECT_EQ(noticed, "") << "failing to make a backend is not worth a line on the console";
    }
}

#ifdef _WIN32
TEST(CreateSpeech, WithoutNvdaWindowsSpeaksThroughSapiElseSilence) {
    std::string noticed;
    auto backend = create(std::nullopt, [&](const std::string& line) { noticed += line; });
    ASSERT_NE(backend, nullptr);
    EXPECT_TRUE(backend->name() == "sapi" || backend->name() == "null") << backend->name();
    // The voice is driven asynchronously: these come back while it speaks (a
    // hang here ends the test by its time limit).
    EXPECT_TRUE(backend->speak("The Quorrel", true));
    EXPECT_TRUE(backend->speak("queued after it", false));
    EXPECT_TRUE(backend->cancel());
    EXPECT_EQ(noticed, "");

    auto sapi = create(std::string("sapi"), [](const std::string&) {});
    EXPECT_EQ(sapi->name(), "sapi") << "SAPI 5 comes with Windows";
}
#endif

}  // namespace
}  // namespace quorrel
