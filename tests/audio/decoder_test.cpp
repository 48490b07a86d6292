/*
 * Checks decoding, duration probing and folding to mono with GoogleTest. Folding and the derived
 * values of Pcm are tested on samples built in memory, against worked numbers or the
 * floating-point unit. The file tests share one folder of sounds made with sox and ffmpeg before
 * the first of them runs, and some add files of their own to it. They compare decoded samples with
 * what was written, with FFmpeg's own output, or between two routes to the same sound: disk,
 * memory and a mounted pack. Some of them use the folding function as their reference, so a
 * folding error is best looked for in the ToMono tests first.
 */
#include "audio/decoder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "assets/data_layer.h"
#include "assets/pack.h"
#include "audio/pcm.h"
#include "support/made_sounds.h"
#include "support/wav_file.h"
#include "util/errors.h"

using namespace quorrel;
namespace fs = std::filesystem;

using testing_support::write_wav;

namespace {

// Samples are interleaved by frame: {1, 2, 2, 3} with two channels is the frames (1, 2) and (2,
// 3).
Pcm make_pcm(int channels, int rate, std::vector<std::int16_t> samples) {
    Pcm p;
    p.channels = channels;
    p.sample_rate = rate;
    p.samples = std::move(samples);
    return p;
}

// Every encoded sound the tests make.
constexpr const char* ENCODED[] = {"22050_1.m4a", "22050_2.m4a", "44100_1.m4a", "44100_2.m4a", "raw.aac"};

// Sounds made with sox and ffmpeg. Encoding is the slow part, so they are
// made once per build folder and copied into each run's own folder.
void make_sounds(const fs::path& dir) {
    // ASSERT_EQ needs a function returning void, and on failure it leaves only this lambda. The
    // failing command is recorded and the commands after it still run.
    auto sh = [](const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; };
    for (int rate : {22050, 44100}) {
        for (int ch : {1, 2}) {
            // The tests build the same names from rate and channel count, as in 22050_1.wav, so
            // the two must change together.
            const std::string stem = (dir / (std::to_string(rate) + "_" + std::to_string(ch))).string();
            // Half a second here against one second for the m4a files;
            // KeepsEachFilesRateAndChannels expects these lengths by extension.
            sh("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(ch) + " -b 16 " + stem +
               ".wav synth 0.5 sine 440 >/dev/null 2>&1");
            sh("ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(rate) +
               ":duration=1 -ac " + std::to_string(ch) + " -c:a aac -y " + stem + ".m4a");
        }
    }
    // ADTS is a bare stream of AAC frames with no field for the total length, which
    // HeaderWithoutDurationProbesAsZero depends on.
    sh("ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -c:a aac "
       "-f adts -y " +
       (dir / "raw.aac").string());
    // A readable container with a picture stream and no sound, for the "no audio stream" failure.
    sh("ffmpeg -nostdin -v error -f lavfi -i color=c=black:s=16x16:d=0.2 -c:v mpeg4 -y " +
       (dir / "video_only.mp4").string());
    // Trimming to zero length leaves a WAV whose header still gives two channels at 44100 but
    // which holds no frames.
    sh("sox -n -r 44100 -c 2 -b 16 " + (dir / "empty.wav").string() + " trim 0 0 >/dev/null 2>&1");
    // FFmpeg's own decoding of each encoded file to 16 bits, beside it.
    for (const char* name : ENCODED)
        sh("ffmpeg -nostdin -v error -i " + (dir / name).string() + " -f s16le -acodec pcm_s16le -y " +
           (dir / name).string() + ".s16");
}

class DecoderFiles : public testing::Test {
protected:
    // Runs once before the first test of the fixture, so files that one test writes are still
    // there for the next. A new test needs file names that do not clash with the others.
    static void SetUpTestSuite() {
        dir_ = testing_support::sounds_made_once("decoder_sounds_2", "quorrel_decoder_", make_sounds);
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        fs::remove_all(dir_, ec);
    }
    static std::string file(const std::string& name) { return (dir_ / name).string(); }
    static fs::path dir_;
};
fs::path DecoderFiles::dir_;

// Loads a file into shared, read-only bytes, the form in which the tests hand a sound to
// BinarySource.
std::shared_ptr<const Bytes> bytes_of(const std::string& path) {
    return std::make_shared<const Bytes>(read_bytes(path));
}

// The pairs separate the usual shortcuts from the wanted rounding: integer division would turn (1,
// 2) into 1, and adding a half and rounding down would turn (2, 3) into 3. Both must give 2.
TEST(ToMono, AverageRoundsHalvesToEvenAndClamps) {
    struct Case {
        std::vector<std::int16_t> stereo;
        std::vector<std::int16_t> mono;
    } cases[] = {
        {{1, 2, 2, 3}, {2, 2}},                   // 1.5 up, 2.5 down
        {{32767, 32767}, {32767}},                // no overflow at the top
        {{-32768, -32767}, {-32768}},             // -32767.5 to the even neighbour
        {{-1, -2, -2, -3, -3, 0}, {-2, -2, -2}},  // -1.5, -2.5, -1.5
        {{-32768, 32767, 100, -100}, {0, 0}},     // -0.5 to 0
    };
    for (const auto& c : cases) {
        Pcm m = to_mono(make_pcm(2, 22050, c.stereo));
        EXPECT_EQ(m.channels, 1);
        EXPECT_EQ(m.sample_rate, 22050);
        EXPECT_EQ(m.samples, c.mono);
    }
}

TEST(ToMono, StereoMeansMatchRoundingHalvesToEvenOverTheWholeRange) {
    // Pairs across the range, both signs and both parities, against the mean
    // rounded by the floating-point unit (halves to even by default).
    std::vector<std::int16_t> stereo;
    // The range is 65535 = 255 * 257 wide, so the steps land on both ends and give 256 values. The
    // step is odd, so the parity of a alternates. The counter is an int because it ends at 33024,
    // past the 16-bit range.
    for (int a = -32768; a <= 32767; a += 257)
        for (int b : {-32768, -32767, -3, -2, -1, 0, 1, 2, 3, 32766, 32767}) {
            stereo.push_back(static_cast<std::int16_t>(a));
            stereo.push_back(static_cast<std::int16_t>(b));
        }
    const Pcm m = to_mono(make_pcm(2, 44100, stereo));
    ASSERT_EQ(m.samples.size(), stereo.size() / 2);
    for (std::size_t f = 0; f < m.samples.size(); ++f) {
        // The sum of two 16-bit values and its half are both exact in a double, so nearbyint does
        // the only rounding.
        const double mean =
            (static_cast<double>(stereo[2 * f]) + static_cast<double>(stereo[2 * f + 1])) / 2.0;
        ASSERT_EQ(m.samples[f], static_cast<std::int16_t>(std::nearbyint(mean)))
            << stereo[2 * f] << " and " << stereo[2 * f + 1];
    }
}

// A sum divided by three never lies halfway between two integers, so this covers plain nearest
// rounding apart from the rule for halves.
TEST(ToMono, ThreeChannelMeansAreExact) {
    // Means 1/3, 2/3 and -2/3 round to the nearest, not toward zero.
    Pcm m = to_mono(make_pcm(3, 44100, {0, 0, 1, 1, 1, 0, -1, -1, 0}));
    EXPECT_EQ(m.samples, (std::vector<std::int16_t>{0, 1, -1}));
}

TEST(ToMono, FirstPolicyKeepsTheFirstChannel) {
    // Averaging would give {2, 2} for these frames, so the result shows which policy was used.
    Pcm m = to_mono(make_pcm(2, 44100, {1, 2, 2, 3}), "first");
    EXPECT_EQ(m.samples, (std::vector<std::int16_t>{1, 2}));
}

TEST(ToMono, OneChannelComesBackUnchangedWhateverThePolicy) {
    Pcm in = make_pcm(1, 8000, {5, -7, 32767});
    // "anything" stands for a name that is no known policy: with one channel there is nothing to
    // fold, and the policy must not matter.
    for (const char* policy : {"average", "first", "anything"}) {
        Pcm m = to_mono(in, policy);
        EXPECT_EQ(m.samples, in.samples);
        EXPECT_EQ(m.sample_rate, 8000);
    }
}

TEST(PcmRecord, DerivedValues) {
    // Six samples in two channels are 3 frames, and 3 frames at a rate of 4 last 0.75 seconds.
    // Frame 1, channel 0 is the third sample, 0x0102. The two bytes of -2 and of 0x0102 differ, so
    // a swapped byte order would show.
    Pcm p = make_pcm(2, 4, {1, -2, 0x0102, 4, 5, 6});
    EXPECT_EQ(p.frames(), 3u);
    EXPECT_DOUBLE_EQ(p.duration(), 0.75);
    EXPECT_EQ(p.at(1, 0), 0x0102);
    auto bytes = p.tobytes();
    ASSERT_EQ(bytes.size(), 12u);
    // Little-endian on every target.
    EXPECT_EQ(bytes[2], 0xFE);
    EXPECT_EQ(bytes[3], 0xFF);
    EXPECT_EQ(bytes[4], 0x02);
    EXPECT_EQ(bytes[5], 0x01);
}

TEST_F(DecoderFiles, WavSamplesComeThroughUntouched) {
    const std::vector<std::int16_t> samples{1, 2, 2, 3, 32767, 32767, -32768, -32767, 0, -5};
    write_wav(dir_ / "exact.wav", 2, 44100, samples);
    Pcm p = decode(file("exact.wav"));
    EXPECT_EQ(p.channels, 2);
    EXPECT_EQ(p.sample_rate, 44100);
    EXPECT_EQ(p.samples, samples);

    Pcm avg = decode(file("exact.wav"), true);
    EXPECT_EQ(avg.channels, 1);
    // The last frame (0, -5) has the mean -2.5, which goes to the even -2.
    EXPECT_EQ(avg.samples, (std::vector<std::int16_t>{2, 2, 32767, -32768, -2}));
    Pcm first = decode(file("exact.wav"), true, "first");
    EXPECT_EQ(first.samples, (std::vector<std::int16_t>{1, 2, 32767, -32768, 0}));
}

TEST_F(DecoderFiles, KeepsEachFilesRateAndChannels) {
    for (const char* ext : {".wav", ".m4a"}) {
        for (int rate : {22050, 44100}) {
            for (int ch : {1, 2}) {
                const std::string path = file(std::to_string(rate) + "_" + std::to_string(ch) + ext);
                SCOPED_TRACE(path);
                Pcm p = decode(path);
                EXPECT_EQ(p.sample_rate, rate);
                EXPECT_EQ(p.channels, ch);
                // The WAV is checked almost exactly, as half a second is a whole number of frames
                // at both rates (11025 at 22050). The m4a may be off by two AAC frames, about
                // 0.093 seconds at 22050.
                const double seconds = std::string(ext) == ".wav" ? 0.5 : 1.0;
                // AAC frames are 1024 samples; the encoder's delay is trimmed by the container.
                EXPECT_NEAR(p.duration(), seconds, std::string(ext) == ".wav" ? 1e-9 : 2048.0 / rate);
                EXPECT_NEAR(probe_duration(path), seconds, 0.03);
                // A sine, not silence.
                int peak = 0;
                // Widened to int first, so that the magnitude of -32768 fits.
                for (auto s : p.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
                // An eighth of 32768 is 4096, so 3000 leaves some room for what encoding changes.
                EXPECT_GT(peak, 3000);  // the generator's sine peaks at 1/8 of full scale
            }
        }
    }
}

// What the player hears is FFmpeg's own decoding of the file (its command
// line tool's 16-bit output, made with the sounds), sample for sample within
// rounding, and not a frame more or less at either end.
TEST_F(DecoderFiles, EncodedSamplesAreFfmpegsOwnDecoding) {
    for (const std::string name : ENCODED) {
        SCOPED_TRACE(name);
#ifdef _WIN32
        if (name == "raw.aac") continue;  // the Windows game's FFmpeg reads MP4 and WAV only
#endif
        const Bytes bytes = read_bytes(file(name + ".s16"));
        ASSERT_EQ(bytes.size() % 2, 0u);
        std::vector<std::int16_t> expected(bytes.size() / 2);
        // The reference is little-endian 16-bit data copied as it stands, so the values are right
        // on a little-endian host.
        std::memcpy(expected.data(), bytes.data(), bytes.size());
        const Pcm p = decode(file(name));
        // Equal sizes are asserted first because the loop below indexes both arrays by the same
        // counter.
        ASSERT_EQ(p.samples.size(), expected.size());
        // Guards against two nearly empty results agreeing. The shortest sound, one second of mono
        // at 22050, has about twice this many samples.
        ASSERT_GT(expected.size(), 10000u);
        int worst = 0;
        for (std::size_t i = 0; i < expected.size(); ++i)
            worst = std::max(worst, std::abs(p.samples[i] - expected[i]));
        EXPECT_LE(worst, 1);
    }
}

TEST_F(DecoderFiles, MonoRequestFoldsStereoAndLeavesMonoAlone) {
    for (const char* name : {"44100_2.m4a", "22050_2.wav"}) {
        Pcm stereo = decode(file(name));
        Pcm folded = decode(file(name), true);
        // Folding during decoding must give exactly what folding the finished stereo samples
        // gives, rounding included.
        Pcm expected = to_mono(stereo);
        EXPECT_EQ(folded.channels, 1);
        EXPECT_EQ(folded.sample_rate, stereo.sample_rate);
        EXPECT_EQ(folded.samples, expected.samples) << name;
    }
    Pcm mono = decode(file("22050_1.m4a"));
    EXPECT_EQ(decode(file("22050_1.m4a"), true, "first").samples, mono.samples);
}

TEST_F(DecoderFiles, DecodesFromMemoryAsFromDisk) {
    for (const char* name : {"44100_2.m4a", "22050_1.m4a", "44100_2.wav"}) {
        // The test makes no file under this name, so the sound has to come from the bytes.
        BinarySource packed{std::string("packed/") + name, bytes_of(file(name))};
        Pcm from_memory = decode(packed);
        Pcm from_disk = decode(file(name));
        EXPECT_EQ(from_memory.sample_rate, from_disk.sample_rate) << name;
        EXPECT_EQ(from_memory.channels, from_disk.channels) << name;
        EXPECT_EQ(from_memory.samples, from_disk.samples) << name;
        EXPECT_DOUBLE_EQ(probe_duration(packed), probe_duration(file(name))) << name;
    }
}

TEST_F(DecoderFiles, DecodesThroughAMountedPack) {
    const fs::path tree = dir_ / "pack_tree";
    fs::create_directories(tree / "quorrel_sounds" / "Level");
    fs::copy_file(file("44100_2.m4a"), tree / "quorrel_sounds" / "Level" / "Line.m4a");
    const fs::path pak = dir_ / "sounds.pak";
    ASSERT_EQ(write_pack(tree, pak), 1u);
    // With the loose files gone, the pack is what still holds this copy of the sound.
    fs::remove_all(tree);

    const std::string root = (dir_ / "gamedata").string();
    mount(std::make_shared<const Pack>(read_bytes(pak.string()), pak.string()), root);
    // Asked for in another letter case, as level data often does.
    const std::string packed = root + "/quorrel_sounds/level/line.m4a";
    BinarySource source = open_binary(packed);
    Pcm from_pack = decode(packed);
    double packed_duration = probe_duration(packed);
    // The mount stays in force between calls, so it is ended before the comparison reads from
    // disk.
    unmount();

    EXPECT_TRUE(source.in_memory());
    Pcm from_disk = decode(file("44100_2.m4a"));
    EXPECT_EQ(from_pack.samples, from_disk.samples);
    EXPECT_DOUBLE_EQ(packed_duration, probe_duration(file("44100_2.m4a")));
}

TEST_F(DecoderFiles, EmptyFileGivesNoFramesButItsChannels) {
    Pcm p = decode(file("empty.wav"));
    EXPECT_EQ(p.frames(), 0u);
    EXPECT_EQ(p.channels, 2);
    EXPECT_EQ(p.sample_rate, 44100);
    EXPECT_EQ(p.duration(), 0.0);
}

TEST_F(DecoderFiles, TruncatedWavGivesWhatIsThere) {
    std::vector<std::int16_t> samples(2 * 3000);
    // Neighbouring samples differ, so a result shifted by a sample or a frame would not match.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i * 37);
    write_wav(dir_ / "full.wav", 2, 44100, samples);
    // Cut after 1000 frames: the header still promises 3000.
    fs::copy_file(dir_ / "full.wav", dir_ / "short.wav", fs::copy_options::overwrite_existing);
    // A 44-byte header, then 1000 frames of two 2-byte samples: 4044 bytes in all.
    fs::resize_file(dir_ / "short.wav", 44 + 1000 * 4);
    Pcm p = decode(file("short.wav"));
    ASSERT_EQ(p.frames(), 1000u);
    // Compares the 2000 decoded samples with the first 2000 of the 6000 written.
    EXPECT_TRUE(std::equal(p.samples.begin(), p.samples.end(), samples.begin()));
}

TEST_F(DecoderFiles, FailuresNameTheFile) {
    // An m4a cut in half loses the index written at its end.
    const auto cut = dir_ / "cut.m4a";
    fs::copy_file(dir_ / "44100_2.m4a", cut, fs::copy_options::overwrite_existing);
    fs::resize_file(cut, fs::file_size(cut) / 2);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is decoded.
    std::ofstream(dir_ / "noise.wav") << "this is not a sound file at all";
    // A WAV cut inside a frame ends on a packet the decoder rejects.
    write_wav(dir_ / "ragged.wav", 2, 44100, std::vector<std::int16_t>(2 * 3000, 9));
    // The 3 extra bytes are one short of a 4-byte frame.
    fs::resize_file(dir_ / "ragged.wav", 44 + 1000 * 4 + 3);

    struct Case {
        std::string path;
        std::string says;
        // Tells whether probing must fail as well. The ragged WAV has a sound header and breaks
        // only at its end, so it is tried with decoding alone.
        bool header_fails;
    } cases[] = {
        {file("video_only.mp4"), "no audio stream", true},
        {cut.string(), "", true},
        {file("noise.wav"), "", true},
        {file("ragged.wav"), "Invalid data", false},
    };
    for (const auto& c : cases) {
        // The first pass decodes, the second probes the duration.
        for (int probe = 0; probe < (c.header_fails ? 2 : 1); ++probe) {
            try {
                if (probe)
                    probe_duration(c.path);
                else
                    decode(c.path);
                // Reached only when nothing was thrown. An exception of another type is not caught
                // here and fails the test by itself.
                ADD_FAILURE() << c.path << " did not fail";
            } catch (const DecodeError& e) {
                EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            }
        }
    }
    // Also from memory, under the packed name.
    BinarySource packed{"levels/broken.m4a", bytes_of(cut.string())};
    try {
        decode(packed);
        ADD_FAILURE() << "no failure";
    } catch (const DecodeError& e) {
        EXPECT_NE(std::string(e.what()).find("levels/broken.m4a"), std::string::npos) << e.what();
    }
}

TEST_F(DecoderFiles, MissingFileIsTheDataLayersError) {
    // Both calls must let FileNotFound through as it is, not turn it into a DecodeError.
    EXPECT_THROW(decode(file("nowhere.m4a")), FileNotFound);
    EXPECT_THROW(probe_duration(file("nowhere.m4a")), FileNotFound);
}

TEST_F(DecoderFiles, HeaderWithoutDurationProbesAsZero) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows game's FFmpeg reads only the MP4 and WAV containers, not raw AAC";
#endif
    // Zero here means that the length is not known, not that the file is empty.
    EXPECT_EQ(probe_duration(file("raw.aac")), 0.0);
    // Decoding it still works: the duration is only missing from the header.
    EXPECT_GT(decode(file("raw.aac")).frames(), 40000u);
}

}  // namespace
