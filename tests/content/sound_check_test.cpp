// The content check (scripts/check_sounds.py) that the data build runs on
// every sound: planted faults are each named with their file, sound files
// that keep the rules pass.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "support/wav_file.h"

namespace fs = std::filesystem;
using quorrel::testing_support::write_wav;

namespace {

const char* RULES = R"(limit	rate	44100
limit	true_peak_dbtp	-1
limit	dc_db	-40
limit	subsonic_hz	30
limit	subsonic_db	-30
limit	top_band_db	-60
limit	loop_tick_db	3
kind	loop	loop_*.wav	0	momentary	-40	-10	loop	0	-
kind	bright	bright_*.wav	0	momentary	-40	-10	once	16000	-
kind	any	*.wav	0	momentary	-40	-10	once	0	-
)";

// A sine of `hz` at `amplitude` of full scale (clipped at full scale), plus an offset.
std::vector<std::int16_t> sine(double seconds, double hz, double amplitude, int rate = 44100,
                               double offset = 0.0) {
    // The length is cut to whole samples: 1.0 second at 44100 gives 44100 samples.
    std::vector<std::int16_t> out(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double v = offset + amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate);
        // Clamping comes before scaling, so an amplitude of 1.4 makes flat tops at 32767. Without
        // it the value would reach about 45874, which does not fit in 16 bits.
        out[i] = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
    }
    return out;
}

// A whole loop with a faint burst of 9 kHz where it wraps: its end still meets
// its start, but the ear hears the burst at every pass.
std::vector<std::int16_t> ticking_loop() {
    // The base tone has whole periods in its second, so the added burst is the one thing that sets
    // this loop apart from loop_whole.wav.
    auto out = sine(1.0, 441, 0.1);
    const int burst = 88;  // 2 ms, faded in and out so it makes no step of its own
    for (int i = 0; i < burst; ++i) {
        // The fade is 0 at the first sample, 1 at sample 44 and close to 0 again at sample 87. It
        // is squared below, which makes both ends gentler still.
        const double fade = std::sin(std::numbers::pi * i / burst);
        // At its height the burst adds about 131 to a sine that peaks near 3277, so the sum stays
        // far inside 16 bits and needs no clamp.
        out[i] = static_cast<std::int16_t>(
            out[i] +
            std::lround(0.004 * fade * fade * std::sin(2 * std::numbers::pi * 9000.0 * i / 44100) * 32767));
    }
    return out;
}

struct CheckRun {
    // Stays -1 when the command could not be started or did not exit by itself, so it matches
    // neither the 0 nor the 1 the tests expect.
    int status = -1;
    std::string output;
};

CheckRun check(const fs::path& rules, const fs::path& folder) {
    // The single quotes keep a path with spaces as one argument. The pipe carries standard output
    // alone, so standard error is joined to it to let tests search both.
    const std::string cmd = "/usr/bin/python3 '" + std::string(QUORREL_SOURCE_DIR) +
                            "/scripts/check_sounds.py' '" + rules.string() + "' '" + folder.string() +
                            "' 2>&1";
    CheckRun run;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buf{};
    while (fgets(buf.data(), static_cast<int>(buf.size()), pipe)) run.output += buf.data();
    // pclose returns a wait status, not the exit code, so the code has to be taken out of it, and
    // only after a normal exit.
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

// The lines of the output that name a file.
std::string lines_about(const std::string& output, const std::string& file) {
    // A line counts when the name occurs anywhere in it. Names of test files must therefore not
    // contain one another, or one file would be credited with another's faults.
    std::string out, line;
    std::istringstream in(output);
    while (std::getline(in, line))
        if (line.find(file) != std::string::npos) out += line + "\n";
    return out;
}

class SoundCheck : public ::testing::Test {
protected:
    void SetUp() override {
        // Both probes run in a shell, and a status other than 0 means the tool is absent. Skipping
        // here keeps the test body from running at all.
        if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0 ||
            std::system("command -v ffmpeg >/dev/null") != 0)
            GTEST_SKIP() << "needs Debian's python3-numpy and ffmpeg (scripts/setup.sh installs them)";
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/quorrel_sound_check_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fs::create_directories(dir / "data");
        // The temporary stream closes at the end of the statement, so the rules are on disk before
        // a test starts the script.
        std::ofstream(dir / "rules.tsv") << RULES;
    }
    void TearDown() override {
        std::error_code ec;
        // This runs after a skipped SetUp too, when dir is still empty. The error code form keeps
        // a failed removal from throwing.
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
    fs::path dir;
};

TEST_F(SoundCheck, PlantedFaultsAreEachNamedAndSoundFilesThatKeepTheRulesPass) {
    struct Planted {
        const char* file;
        int rate;
        std::vector<std::int16_t> samples;
        // Otherwise a piece of text that must stand on an output line naming this file.
        const char* problem;  // nullptr: keeps the rules
    };
    // 441 Hz fits whole periods into a second, 437.75 Hz stops a quarter period short: that loop
    // jumps where it wraps.
    const std::vector<Planted> planted = {
        {"plain.wav", 44100, sine(1.0, 1000, 0.1), nullptr},
        {"loop_whole.wav", 44100, sine(1.0, 441, 0.1), nullptr},
        {"loop_clicking.wav", 44100, sine(1.0, 437.75, 0.1), "loop jumps"},
        {"loop_ticking.wav", 44100, ticking_loop(), "ticks where it wraps"},
        {"clipping.wav", 44100, sine(1.0, 1000, 1.4), "clipped samples"},
        {"low_rate.wav", 22050, sine(1.0, 1000, 0.1, 22050), "sample rate 22050 Hz"},
        {"offset.wav", 44100, sine(1.0, 1000, 0.05, 44100, 0.05), "DC offset"},
        {"rumble.wav", 44100, sine(1.0, 20, 0.3), "under 30 Hz"},
        {"bright_dull.wav", 44100, sine(1.0, 1000, 0.1), "nothing near 16000 Hz"},
    };
    for (const auto& p : planted) write_wav(dir / "data" / p.file, 1, p.rate, p.samples);
    // A file no kind claims cannot be judged, which is a fault of its own.
    write_wav(dir / "data" / "stray.wav", 1, 44100, sine(1.0, 1000, 0.1));
    // The limits stay as they are, but the single kind claims known_*.wav, a pattern that no file
    // in the folder matches.
    std::ofstream(dir / "rules_narrow.tsv")
        << std::string(RULES).substr(0, std::string(RULES).find("kind")) +
               "kind\tany\tknown_*.wav\t0\tmomentary\t-40\t-10\tonce\t0\t-\n";

    const CheckRun run = check(dir / "rules.tsv", dir / "data");
    EXPECT_EQ(run.status, 1) << run.output;
    // This works in both directions: a faulty file must be named with its own problem, and a file
    // that keeps the rules must not be named at all, so a false alarm fails as well.
    for (const auto& p : planted) {
        SCOPED_TRACE(p.file);
        const std::string about = lines_about(run.output, p.file);
        if (p.problem)
            EXPECT_NE(about.find(p.problem), std::string::npos) << run.output;
        else
            EXPECT_EQ(about, "");
    }
    // One file can break two rules: the clamped sine touches full scale, which is also above the
    // -1 limit for the true peak.
    EXPECT_NE(lines_about(run.output, "clipping.wav").find("true peak"), std::string::npos);

    const CheckRun narrow = check(dir / "rules_narrow.tsv", dir / "data");
    EXPECT_EQ(narrow.status, 1);
    EXPECT_NE(lines_about(narrow.output, "stray.wav").find("no rule"), std::string::npos) << narrow.output;

    // With the faults taken away the same check passes.
    for (const auto& p : planted)
        if (p.problem) fs::remove(dir / "data" / p.file);
    fs::remove(dir / "data" / "stray.wav");
    // Only plain.wav and loop_whole.wav are left, so a status of 0 shows that the earlier 1 came
    // from the removed files.
    const CheckRun clean = check(dir / "rules.tsv", dir / "data");
    EXPECT_EQ(clean.status, 0) << clean.output;
}

TEST_F(SoundCheck, LoudnessOutsideAKindsWindowAndBrokenRelationsFail) {
    // Two kinds: the chime must sit 3 to 10 LU over the step.
    std::ofstream(dir / "rules.tsv", std::ios::app)
        << "kind\tstep\tstep_*.wav\t0\tmomentary\t-40\t-10\tonce\t0\t-\n"
        << "relation\tloop\tany\t3\t10\n";
    // Amplitude 0.02 against the 0.1 of the next file is about 14 dB apart, more than the 10 that
    // the relation between loop and any allows.
    write_wav(dir / "data" / "loop_quiet.wav", 1, 44100, sine(1.0, 441, 0.02));
    write_wav(dir / "data" / "any_loud.wav", 1, 44100, sine(1.0, 1000, 0.1));
    // A peak of 0.001 is 60 dB under full scale, so the loudness cannot reach the window's lower
    // edge of -40.
    write_wav(dir / "data" / "too_quiet.wav", 1, 44100, sine(1.0, 1000, 0.001));
    const CheckRun run = check(dir / "rules.tsv", dir / "data");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(lines_about(run.output, "too_quiet.wav").find("outside any's -40 to -10"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("loop sits"), std::string::npos) << run.output;
}

// White noise shaped by a band: a footstep of a floor, told apart by where its energy lies.
std::vector<std::int16_t> band_noise(double low_hz, double high_hz, unsigned seed) {
    const int rate = 44100;
    std::vector<double> x(rate / 4, 0.0);
    std::uint32_t state = seed;
    // The 399 tones lie strictly inside the band: for 200 to 600 Hz they run from 201 to 599 in
    // steps of 1 Hz.
    for (int k = 1; k < 400; ++k) {  // a sum of sines over the band, random phases
        const double hz = low_hz + (high_hz - low_hz) * k / 400.0;
        // Unsigned arithmetic wraps by definition, so a seed gives the same phases on every run.
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2 to the 24th give a fraction from 0 to just under 1 of a
        // full turn.
        const double phase = 2 * std::numbers::pi * (state >> 8) / double(1u << 24);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] += std::sin(2 * std::numbers::pi * hz * double(i) / rate + phase);
    }
    std::vector<std::int16_t> out(x.size());
    // Dividing by 400 keeps the sum of 399 sines under 0.1 of full scale without a clamp. With
    // mixed phases the usual level is near -49 dB, which is why the footstep kind's window opens
    // at -60.
    for (std::size_t i = 0; i < x.size(); ++i)
        out[i] = static_cast<std::int16_t>(std::lround(x[i] / 400.0 * 0.1 * 32767));
    return out;
}

TEST_F(SoundCheck, FloorsALevelSharesMustSoundApart) {
    // Opened without append, this replaces the rules from SetUp, so footstep is the only kind
    // left.
    std::ofstream(dir / "rules.tsv")
        << std::string(RULES).substr(0, std::string(RULES).find("kind")) +
               "limit\ttimbre_apart_db\t12\n"
               "kind\tfootstep\tfoot_*.wav\t0\tmomentary\t-60\t-10\tonce\t0\t-\n";
    // Writes the smallest level that names floors: one layer with a Surface object for each floor.
    // The prefix foot_low belongs to the file foot_low_a.wav.
    auto map = [&](const std::string& level, const std::vector<std::string>& floors) {
        std::string objects;
        for (const auto& f : floors)
            objects +=
                std::string(objects.empty() ? "" : ",") +
                R"({"type":"Surface","properties":[{"name":"footstepsPrefix","type":"string","value":")" + f +
                R"("}]})";
        fs::create_directories(dir / "data" / "Exports" / "The Quorrel");
        std::ofstream(dir / "data" / "Exports" / "The Quorrel" / (level + ".json"))
            << R"({"layers":[{"objects":[)" << objects << "]}]}";
    };
    write_wav(dir / "data" / "foot_low_a.wav", 1, 44100, band_noise(200, 600, 1));
    // This band overlaps foot_low's almost entirely, while the other seed makes the samples
    // differ, so a plain comparison of samples would not find the two alike.
    write_wav(dir / "data" / "foot_low2_a.wav", 1, 44100, band_noise(220, 640, 2));
    write_wav(dir / "data" / "foot_high_a.wav", 1, 44100, band_noise(4000, 9000, 3));
    map("apart", {"foot_low", "foot_high"});
    map("alike", {"foot_low", "foot_low2", "foot_high"});
    const CheckRun run = check(dir / "rules.tsv", dir / "data");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("alike: the floors foot_low and foot_low2 sound alike"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("apart: the floors"), std::string::npos) << run.output;
    // Every pair reported must leave out foot_high, even in the level that uses all three floors.
    EXPECT_EQ(run.output.find("foot_high sound alike"), std::string::npos) << run.output;

    // Both similar sounds stay on disk. Once no level uses them together they are no longer a
    // fault.
    fs::remove(dir / "data" / "Exports" / "The Quorrel" / "alike.json");
    const CheckRun clean = check(dir / "rules.tsv", dir / "data");
    EXPECT_EQ(clean.status, 0) << clean.output;
}

TEST_F(SoundCheck, ABrokenRulesFileIsNamedWithItsLine) {
    std::ofstream(dir / "rules.tsv", std::ios::app) << "kind\ttoo\tfew\n";
    // The data folder is empty here, so the failure can only come from the rules.
    const CheckRun run = check(dir / "rules.tsv", dir / "data");
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find("rules.tsv:11"), std::string::npos) << run.output;
}

}  // namespace
