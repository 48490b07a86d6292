#pragma once

// Shared by the engine's test programs: a private OpenAL Soft set-up (a test
// HRTF set in a temporary folder), generated sound files, and level
// measurements of what the engine renders.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "audio/audio_engine.h"
#include "support/wav_file.h"
#include "util/temp_folder.h"

namespace quorrel::testing_support {

namespace fs = std::filesystem;

inline const char* SYSTEM_HRTF = "/usr/share/openal/hrtf/default-44100.mhr";
inline const char* TEST_HRTF_SET = "test_set";

// A sine tone, the same in every channel.
inline std::vector<std::int16_t> tone(double seconds, double hz, double amplitude, int channels = 1,
                                      int rate = 44100) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<std::int16_t> out(frames * static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f) {
        const auto v = static_cast<std::int16_t>(std::lround(
            amplitude * 32767.0 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(f) / rate)));
        for (int c = 0; c < channels; ++c) out[f * static_cast<std::size_t>(channels) + c] = v;
    }
    return out;
}

struct Levels {
    double left = 0.0;
    double right = 0.0;
};

// Root-mean-square level of each ear over interleaved stereo frames [from, to).
inline Levels rms(const std::vector<float>& block, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    const std::size_t frames = block.size() / 2;
    to = std::min(to, frames);
    Levels l;
    if (to <= from) return l;
    for (std::size_t f = from; f < to; ++f) {
        l.left += double(block[2 * f]) * block[2 * f];
        l.right += double(block[2 * f + 1]) * block[2 * f + 1];
    }
    l.left = std::sqrt(l.left / double(to - from));
    l.right = std::sqrt(l.right / double(to - from));
    return l;
}

// OpenAL Soft reads its configuration once per process, so each test program
// sets up one folder: a test HRTF set, the generated configuration, the
// volume file's folder and the sounds.
class EngineEnvironment : public ::testing::Environment {
public:
    static inline fs::path dir;
    static inline std::function<void()> before_first_device;

    void SetUp() override {
        dir = make_temp_folder("quorrel_engine_");
        fs::create_directories(dir / "hrtf");
        fs::create_directories(dir / "sounds");
        fs::copy_file(SYSTEM_HRTF, dir / "hrtf" / (std::string(TEST_HRTF_SET) + ".mhr"));
        if (before_first_device) before_first_device();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    static AudioEngineOptions options(const std::string& volume_name = "audio.json") {
        AudioEngineOptions o;
        o.hrtf_dir = (dir / "hrtf").string();
        o.alsoft_config_path = (dir / "quorrel" / "alsoft.ini").string();
        o.volume_file = (dir / "config" / volume_name).string();
        o.hrtf_name = TEST_HRTF_SET;
        return o;
    }
    static std::string sound(const std::string& name) { return (dir / "sounds" / name).string(); }
};

}  // namespace quorrel::testing_support
