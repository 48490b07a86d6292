// The header reader against the decoder: for every file it gives a length
// to, the decoder makes exactly that many frames at that rate; anything it is
// not sure of it leaves to FFmpeg.

#include "assets/sound_length.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assets/data_layer.h"
#include "audio/decoder.h"
#include "audio/file_duration.h"
#include "support/made_sounds.h"
#include "support/wav_file.h"

namespace fs = std::filesystem;

namespace quorrel {
namespace {

// The option -y overwrites a file left by an earlier run, and -nostdin keeps the child process
// from reading the terminal the tests run in. The trailing space is needed because arguments are
// appended directly; sine() ends in one for the same reason.
const std::string FFMPEG = "ffmpeg -nostdin -v error -y ";
std::string sine(int rate, double seconds) {
    return "-f lavfi -i sine=frequency=440:sample_rate=" + std::to_string(rate) +
           ":duration=" + std::to_string(seconds) + " ";
}

// Each file with the command that makes it in the folder ("@" is its path).
struct Made {
    const char* name;
    std::string command;
};

const std::vector<Made>& exact_files() {
    static const std::vector<Made> files = {
        {"mono_44100.m4a", FFMPEG + sine(44100, 0.3) + "-c:a aac @"},
        {"stereo_22050.m4a", FFMPEG + sine(22050, 1.0) + "-ac 2 -c:a aac @"},
        {"short_48000.m4a", FFMPEG + sine(48000, 0.05) + "-c:a aac @"},
        {"long_8000.m4a", FFMPEG + sine(8000, 20.0) + "-c:a aac @"},
        // A movie box larger than the reader's window on the disk (over 4,096
        // frames of sizes), after a longer run of samples.
        {"long_96000.m4a", FFMPEG + sine(96000, 48.0) + "-c:a aac @"},
        {"header_first.m4a", FFMPEG + sine(44100, 0.7) + "-c:a aac -movflags +faststart @"},
        {"after_video.mp4", FFMPEG + "-f lavfi -i color=c=black:s=16x16:d=0.5 " + sine(44100, 0.5) +
                                "-c:v mpeg4 -c:a aac -shortest @"},
        {"s16_stereo.wav", "sox -n -r 22050 -c 2 -b 16 @ synth 0.31 sine 300"},
        {"s24_mono.wav", "sox -n -r 48000 -c 1 -b 24 @ synth 0.2 sine 300"},
        {"f32_stereo.wav", "sox -n -r 44100 -c 2 -e floating-point -b 32 @ synth 0.2 sine 300"},
        {"u8_mono.wav", "sox -n -r 11025 -c 1 -b 8 @ synth 0.2 sine 300"},
        {"six_channels.wav", "sox -n -r 44100 -c 6 -b 16 @ synth 0.1 sine 300"},
        {"with_list.wav", FFMPEG + sine(44100, 0.25) + "-metadata title=Gate -c:a pcm_s16le @"},
    };
    return files;
}

// Files the header alone cannot vouch for.
const std::vector<Made>& doubtful_files() {
    // Each of these lasts 0.3 s, because LeavesOtherFormsToTheDecoder compares them all with that
    // one duration. A new entry has to keep to it.
    static const std::vector<Made> files = {
        {"no_edit_list.m4a", FFMPEG + sine(44100, 0.3) + "-c:a aac -use_editlist 0 @"},
        {"fragmented.m4a", FFMPEG + sine(44100, 0.3) + "-c:a aac -movflags frag_keyframe+empty_moov @"},
        {"adts.aac", FFMPEG + sine(44100, 0.3) + "-c:a aac -f adts @"},
        {"flac.flac", FFMPEG + sine(44100, 0.3) + "@"},
        {"alaw.wav", FFMPEG + sine(8000, 0.3) + "-c:a pcm_alaw @"},
    };
    return files;
}

class SoundLengthFiles : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Encoding is the slow part: made once per build folder.
        dir_ = testing_support::sounds_made_once(
            "sound_length_sounds_2", "quorrel_sound_length_", [](const fs::path& to) {
                for (const auto* list : {&exact_files(), &doubtful_files()})
                    for (const auto& f : *list) {
                        std::string cmd = f.command;
                        cmd.replace(cmd.find('@'), 1, "'" + (to / f.name).string() + "'");
                        ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0) << cmd;
                    }
            });
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static std::string file(const std::string& name) { return (dir_ / name).string(); }
    static std::optional<SoundLength> length_of(const fs::path& p) {
        return header_length(BinarySource{p.string(), nullptr});
    }
    // A copy of a made file with its bytes changed by `edit`.
    static fs::path edited(const std::string& from, const std::string& to, auto edit) {
        Bytes bytes = read_bytes(file(from));
        edit(bytes);
        std::ofstream(dir_ / to, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return dir_ / to;
    }
    static inline fs::path dir_;
};

TEST_F(SoundLengthFiles, GivesExactlyTheDecodedFramesAndRate) {
    for (const auto& f : exact_files()) {
        SCOPED_TRACE(f.name);
        const auto length = length_of(file(f.name));
        ASSERT_TRUE(length.has_value());
        const Pcm pcm = decode(file(f.name));
        EXPECT_EQ(length->frames, static_cast<std::int64_t>(pcm.frames()));
        EXPECT_EQ(length->sample_rate, pcm.sample_rate);
        // This compares doubles for exact equality, so the duration taken from the file must come
        // out as the very same value as the decoder's, not merely close to it.
        EXPECT_EQ(file_duration(file(f.name)), pcm.duration());
    }
}

// The disk is read a window at a time, the packed bytes are all in memory:
// every file, the doubtful and the cut-short ones too, reads the same both ways.
TEST_F(SoundLengthFiles, ReadsPackedBytesAsTheFileOnDisk) {
    for (const auto* list : {&exact_files(), &doubtful_files()})
        for (const auto& f : *list) {
            SCOPED_TRACE(f.name);
            const Bytes whole = read_bytes(file(f.name));
            const auto bytes = std::make_shared<const Bytes>(whole);
            EXPECT_EQ(header_length(BinarySource{"packed/x", bytes}), length_of(file(f.name)));
            for (const std::size_t cut : {whole.size() - 1, whole.size() / 2, std::size_t{100}}) {
                const auto cut_bytes = std::make_shared<const Bytes>(whole.begin(), whole.begin() + cut);
                const fs::path on_disk =
                    edited(f.name, "cut_" + std::string(f.name), [&](Bytes& b) { b.resize(cut); });
                EXPECT_EQ(header_length(BinarySource{"packed/x", cut_bytes}), length_of(on_disk)) << cut;
            }
        }
}

TEST_F(SoundLengthFiles, LeavesOtherFormsToTheDecoder) {
    for (const auto& f : doubtful_files()) {
        SCOPED_TRACE(f.name);
        EXPECT_FALSE(length_of(file(f.name)).has_value());
#ifdef _WIN32
        // The Windows game's FFmpeg reads only MP4 and WAV, and of WAV only
        // the plain PCM forms.
        if (!std::string(f.name).ends_with(".m4a")) continue;
#endif
        // FFmpeg still gives their length.
        EXPECT_NEAR(file_duration(file(f.name)), 0.3, 0.05);
    }
    // Neither a known extension nor an empty file may yield a length. "missing.wav" is never
    // created, so it covers the failure to open.
    std::ofstream(dir_ / "text.m4a") << "this is not a sound file";
    std::ofstream(dir_ / "empty.wav");
    for (const char* name : {"text.m4a", "empty.wav", "missing.wav"})
        EXPECT_FALSE(length_of(file(name))) << name;
    EXPECT_FALSE(length_of(dir_));
}

// Whatever the cut, a file missing some of its samples is never given the
// whole length: the decoder would make fewer frames.
TEST_F(SoundLengthFiles, TruncatedFilesGetNoLength) {
    // With +faststart the index sits before the samples, so a cut can leave a complete header that
    // promises samples no longer there. In the other MP4 file the index comes last, and a cut
    // damages the index itself.
    for (const char* name : {"header_first.m4a", "mono_44100.m4a", "s16_stereo.wav"}) {
        const auto size = fs::file_size(file(name));
        const Bytes whole = read_bytes(file(name));
        // A stride of 7 shares no factor with 2, 4 or 8, so the cuts fall at every alignment
        // within the header fields. The last cut still drops between 1 and 7 bytes, so the whole
        // file is never tried.
        for (std::uintmax_t cut = 0; cut < size; cut += 7) {
            auto bytes = std::make_shared<const Bytes>(whole.begin(),
                                                       whole.begin() + static_cast<std::ptrdiff_t>(cut));
            ASSERT_FALSE(header_length(BinarySource{name, bytes})) << name << " cut to " << cut << " bytes";
        }
        // On disk too, cut inside its samples.
        EXPECT_FALSE(length_of(edited(name, "cut", [&](Bytes& b) { b.resize(size - 100); })));
    }
}

TEST_F(SoundLengthFiles, WavChunksItCannotVouchFor) {
    using testing_support::write_wav;
    write_wav(dir_ / "plain.wav", 2, 44100, std::vector<std::int16_t>(2 * 1000, 5));
    // The unchanged file must be accepted first; otherwise the rejections below could come from
    // something other than the changed byte.
    ASSERT_EQ(length_of(dir_ / "plain.wav"), (SoundLength{1000, 44100}));
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    } cases[] = {
        {"a data size that is not whole frames", 40, 0xa1},
        {"no data size (a stream being written)", 40, 0x00},
        {"block size that does not fit the format", 32, 3},
        {"an odd-sized chunk before the data", 16, 17},
        {"a compressed format", 20, 2},
        {"no channels", 22, 0},
    };
    for (const auto& c : cases) {
        const auto path = edited("plain.wav", "changed.wav", [&](Bytes& b) {
            b.at(c.at) = c.value;
            // The data size is 1000 frames of 4 bytes, 4000 or 0x0fa0, stored low byte first.
            // Clearing the second byte makes the two cases 161, which is 40 frames and one byte
            // over, and 0.
            if (c.at == 40) b.at(41) = 0;
        });
        EXPECT_FALSE(length_of(path)) << c.what;
    }
}

TEST_F(SoundLengthFiles, Mp4HeadersItCannotVouchFor) {
    // Finds a box's type in the file and changes a byte at an offset from it.
    auto change = [&](const char* type, std::ptrdiff_t offset, std::uint8_t value) {
        return edited("mono_44100.m4a", "changed.m4a", [&](Bytes& b) {
            const std::string_view all(reinterpret_cast<const char*>(b.data()), b.size());
            const auto at = all.find(type);
            ASSERT_NE(at, std::string_view::npos) << type;
            b.at(static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + offset)) = value;
        });
    };
    // Offsets count from the first letter of the box type, so 4 is the byte just after it and -1
    // is the low byte of the size in front of it. Numbers are stored high byte first: offset 11 in
    // "elst" is the low byte of the entry count, and 19 in "stts" turns a frame length of 1024
    // (0x0400) into 1032 (0x0408).
    struct Case {
        const char* what;
        const char* box;
        std::ptrdiff_t offset;
        std::uint8_t value;
    } cases[] = {
        {"two edits", "elst", 11, 2},
        {"an edit played at another speed", "elst", 23, 2},
        {"an edit starting inside a frame", "elst", 19, 0x01},
        {"an empty edit", "elst", 16, 0xff},
        {"frames of another length", "stts", 19, 0x08},
        {"another profile", "esds", 4 + 4 + 5 + 3 + 5 + 13 + 5, 0x2a},
        {"another clock than the sample rate", "mdhd", 4 + 4 + 8 + 2, 0x11},
        {"a sample reaching past the end of the file", "stsz", 4 + 4 + 4 + 4, 0x7f},
        {"a box larger than its parent", "stbl", -1, 0xff},
    };
    // Every case starts from a fresh copy of the same accepted file, so exactly one byte is wrong
    // at a time.
    for (const auto& c : cases) EXPECT_FALSE(length_of(change(c.box, c.offset, c.value))) << c.what;
}

// The edit list rewritten in its 64-bit form (version 1), with the edit's
// start and length as given; the boxes around it grow to fit.
Bytes with_wide_edit(Bytes b, std::uint64_t start, std::optional<std::uint64_t> length) {
    auto be = [&](std::size_t at, int n) {
        std::uint64_t v = 0;
        for (int k = 0; k < n; ++k) v = v << 8 | b.at(at + k);
        return v;
    };
    auto put = [](Bytes& out, std::uint64_t v, int n) {
        for (int k = n - 1; k >= 0; --k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
    };
    const std::string_view all(reinterpret_cast<const char*>(b.data()), b.size());
    const std::size_t elst = all.find("elst") - 4;
    EXPECT_EQ(be(elst, 4), 28u);  // one edit of 32-bit fields
    for (const char* parent : {"moov", "trak", "edts"}) {
        const std::size_t at = all.rfind(parent, elst) - 4;
        const std::uint64_t size = be(at, 4) + 8;
        for (int k = 0; k < 4; ++k) b.at(at + k) = static_cast<std::uint8_t>(size >> (8 * (3 - k)));
    }
    Bytes box;
    put(box, 36, 4);
    box.insert(box.end(), {'e', 'l', 's', 't', 1, 0, 0, 0});
    put(box, 1, 4);
    put(box, length.value_or(be(elst + 16, 4)), 8);
    put(box, start, 8);
    put(box, be(elst + 24, 4), 4);  // the speed
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(elst),
            b.begin() + static_cast<std::ptrdiff_t>(elst + 28));
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(elst), box.begin(), box.end());
    return b;
}

// Numbers that overflowed the reader's sums: each gets no length (the
// decoder decides) and none is undefined behaviour in the sanitizer build.
TEST_F(SoundLengthFiles, WideEditListsAtTheEdgesOfTheirNumbers) {
    const Bytes original = read_bytes(file("mono_44100.m4a"));
    const auto expected = length_of(file("mono_44100.m4a"));
    ASSERT_TRUE(expected);
    const std::string_view all(reinterpret_cast<const char*>(original.data()), original.size());
    const std::size_t elst = all.find("elst") - 4;
    const std::uint64_t start = std::uint64_t{original.at(elst + 20)} << 24 | original.at(elst + 21) << 16 |
                                original.at(elst + 22) << 8 | original.at(elst + 23);
    struct Case {
        const char* what;
        std::uint64_t start;
        std::optional<std::uint64_t> length;
        bool readable;
    } cases[] = {
        {"the same edit, wider", start, std::nullopt, true},
        {"a start near the largest signed number", 0x7FFFFFFFFFFFFC00u, std::nullopt, false},
        {"a start past the largest signed number", 0xFFFFFFFFFFFFFC00u, std::nullopt, false},
        {"a length past any clock", start, 0xFFFFFFFFFFFFFFFFu, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = std::make_shared<const Bytes>(with_wide_edit(original, c.start, c.length));
        const auto length = header_length(BinarySource{"wide.m4a", bytes});
        if (c.readable)
            EXPECT_EQ(length, expected);
        else
            EXPECT_FALSE(length);
    }
}

}  // namespace
}  // namespace quorrel
