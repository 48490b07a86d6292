/*
 * Checks the warnings about sound output: whether a device name looks virtual, whether mono mixing
 * is on, and the texts that follow from both. The mono state has three values, and only a definite
 * "on" leads to a warning. The last test feeds exit codes and printed output to the parser
 * directly, so it needs no Mac.
 */
#include "util/output_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace quorrel;
using testing::ElementsAre;

namespace {

// The complete expected text. The Mac wording below differs in its opening word and in the name of
// the settings program.
const char* MONO_WINDOWS =
    "Windows mono audio is switched on, which mixes both ears together. Turn it off in Settings, "
    "Accessibility, Audio.";
const char* MONO_MAC =
    "System mono audio is switched on, which mixes both ears together. Turn it off in System Settings, "
    "Accessibility, Audio.";

TEST(OutputChecks, VirtualDevicesAreFoundWhateverTheCase) {
    // A telling name counts wherever it stands: "Speakers (CABLE INPUT)" matches in the middle and
    // in capitals. A missing name and an empty one are both taken as not virtual.
    struct Case {
        std::optional<std::string_view> name;
        bool is_virtual;
    } cases[] = {
        {"CABLE Input (VB-Audio Virtual Cable)", true},
        {"Speakers (CABLE INPUT)", true},
        {"VoiceMeeter Aux Input", true},
        {"BlackHole 2ch", true},
        {"Multi-Output Device", true},
        {"Loopback", true},
        {"Headphones (Realtek(R) Audio)", false},
        {"Built-in Output", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(device_looks_virtual(c.name), c.is_virtual) << c.name.value_or("(none)");
}

TEST(OutputChecks, WarningsInOrderWithThePlatformsWording) {
    EXPECT_TRUE(warnings_for("Headphones", MonoMix::off, false).empty());
    EXPECT_TRUE(warnings_for(std::nullopt, MonoMix::undetermined, false).empty());
    EXPECT_THAT(warnings_for("Headphones", MonoMix::on, false), ElementsAre(MONO_WINDOWS));
    EXPECT_THAT(warnings_for("Headphones", MonoMix::on, true), ElementsAre(MONO_MAC));
    // Unknown is not on: it warns of nothing.
    EXPECT_TRUE(warnings_for("Headphones", MonoMix::undetermined, true).empty());
    // With both causes present the mono warning comes first, and the device warning repeats the
    // name in full.
    EXPECT_THAT(
        warnings_for("CABLE Input (VB-Audio Virtual Cable)", MonoMix::on, false),
        ElementsAre(MONO_WINDOWS,
                    "Output is going to CABLE Input (VB-Audio Virtual Cable), which looks like a virtual "
                    "or routing device rather than headphones."));
}

TEST(OutputChecks, WithoutAReadableMonoSettingOnlyTheDeviceWarns) {
    // The mono state must be unreadable where this test runs, otherwise a mono warning could be
    // added to the counts below.
    EXPECT_EQ(mono_mix_enabled(), MonoMix::undetermined);
    EXPECT_TRUE(warnings_for("Headphones").empty());
    EXPECT_EQ(warnings_for("BlackHole 16ch").size(), 1u);
}

TEST(OutputChecks, TheMacPreferenceToolsAnswer) {
    // A non-zero exit code outweighs the output, so "1" with code 1 stays undetermined. Plain
    // output must be digits once blanks are trimmed, which rules out "-1" and "yes". In a property
    // list a true or false element decides, and a string does not.
    struct Case {
        int exit_code;
        const char* output;
        MonoMix expected;
    } cases[] = {
        {0, "1\n", MonoMix::on},
        {0, "0\n", MonoMix::off},
        {0, "00", MonoMix::on},  // digits, and not exactly "0"
        {0, "  7 ", MonoMix::on},
        {0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<true/>\n</plist>\n",
         MonoMix::on},
        {0, "<?xml version=\"1.0\"?><plist version=\"1.0\"><false/></plist>", MonoMix::off},
        {0, "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>yes</string></plist>",
         MonoMix::undetermined},
        {0, "yes", MonoMix::undetermined},
        {0, "-1", MonoMix::undetermined},
        {0, "", MonoMix::undetermined},
        {0, " \n", MonoMix::undetermined},
        {1, "1", MonoMix::undetermined},
        {1, "The domain/default pair of (com.apple.universalaccess, monoAudioEnabled) does not exist",
         MonoMix::undetermined},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mono_mix_from_defaults(c.exit_code, c.output), c.expected) << c.output;
}

}  // namespace
