#include "assets/sound_length.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <span>
#include <string_view>

namespace quorrel {

namespace {

using Span = std::span<const std::uint8_t>;

// AAC-LC codes 1024 samples a frame; the 960-sample variant is refused.
constexpr std::int64_t AAC_FRAME = 1024;
// A movie header larger than this is not one of ours; the decoder decides.
constexpr std::uint64_t MAX_MOVIE_HEADER = 16u << 20;
// Chunks looked at before a WAV file's data is given up on.
constexpr int MAX_WAV_CHUNKS = 64;

// Every sum and product of numbers read from a header goes through these:
// a header may hold any value, and a wrapped result would pass a check.
template <class T>
std::optional<T> checked_add(T a, T b) {
    T out;
    if (__builtin_add_overflow(a, b, &out)) return std::nullopt;
    return out;
}
template <class T>
std::optional<T> checked_mul(T a, T b) {
    T out;
    if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
    return out;
}

// The file's bytes by offset, from the disk or from a packed file in memory.
// A header is read in small pieces close together (box after box, then the
// movie box near the end), so the disk is read a window at a time and the
// pieces are cut from it: about two reads a file instead of a seek and a
// read of a whole stream buffer for every piece.
class FileBytes {
public:
    static constexpr std::uint64_t WINDOW = 16 * 1024;

    explicit FileBytes(const BinarySource& source) : memory_(source.memory) {
        if (memory_) {
            size_ = memory_->size();
            return;
        }
        // Unbuffered: every read is a window, which is its own buffer.
        file_.rdbuf()->pubsetbuf(nullptr, 0);
        file_.open(source.path, std::ios::binary);
        if (!file_) return;
        file_.seekg(0, std::ios::end);
        const auto end = file_.tellg();
        if (end < 0) return;
        size_ = static_cast<std::uint64_t>(end);
    }

    std::uint64_t size() const { return size_; }

    // Exactly n bytes at offset, or nothing.
    std::optional<Bytes> read(std::uint64_t offset, std::uint64_t n) {
        if (offset > size_ || n > size_ - offset) return std::nullopt;
        if (memory_)
            return Bytes(memory_->begin() + static_cast<std::ptrdiff_t>(offset),
                         memory_->begin() + static_cast<std::ptrdiff_t>(offset + n));
        if (offset < window_start_ || offset + n > window_start_ + window_size_) {
            // Read from here on, a window's worth or what was asked if more,
            // never past the end of the file. The buffer is not zeroed
            // first: the read fills what is used, a short read empties it.
            const std::uint64_t want = std::min(std::max(n, WINDOW), size_ - offset);
            if (want > window_capacity_) {
                window_ = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(want));
                window_capacity_ = want;
            }
            window_size_ = want;
            window_start_ = offset;
            file_.clear();
            file_.seekg(static_cast<std::streamoff>(offset));
            file_.read(reinterpret_cast<char*>(window_.get()), static_cast<std::streamsize>(want));
            if (static_cast<std::uint64_t>(file_.gcount()) != want) {
                window_size_ = 0;
                return std::nullopt;
            }
        }
        const std::uint8_t* from = window_.get() + (offset - window_start_);
        return Bytes(from, from + n);
    }

private:
    std::shared_ptr<const Bytes> memory_;
    std::ifstream file_;
    std::uint64_t size_ = 0;
    std::unique_ptr<std::uint8_t[]> window_;  // window_size_ of the file's bytes from window_start_
    std::uint64_t window_size_ = 0;
    std::uint64_t window_capacity_ = 0;
    std::uint64_t window_start_ = 0;
};

// Reads numbers off a span; any read past its end leaves it failed, so a
// parser checks once at the end instead of at every field.
class Cursor {
public:
    explicit Cursor(Span data) : data_(data) {}

    bool ok() const { return ok_; }
    std::size_t left() const { return ok_ ? data_.size() - pos_ : 0; }
    std::size_t pos() const { return pos_; }

    void skip(std::size_t n) { take(n); }
    Span bytes(std::size_t n) { return take(n); }
    std::uint64_t be(std::size_t n) {
        std::uint64_t v = 0;
        for (auto b : take(n)) v = (v << 8) | b;
        return v;
    }
    std::uint64_t le(std::size_t n) {
        std::uint64_t v = 0;
        const Span s = take(n);
        for (std::size_t i = s.size(); i-- > 0;) v = (v << 8) | s[i];
        return v;
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(be(4)); }
    std::string_view fourcc() {
        const Span s = take(4);
        return s.size() == 4 ? std::string_view(reinterpret_cast<const char*>(s.data()), 4)
                             : std::string_view();
    }

private:
    Span take(std::size_t n) {
        if (!ok_ || n > data_.size() - pos_) {
            ok_ = false;
            return {};
        }
        const Span s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }

    Span data_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// ---- MP4 / M4A -----------------------------------------------------------

// The body of the first child box of `type` directly inside `parent`, or
// nothing (also when a box's size does not fit its parent).
std::optional<Span> child(Span parent, std::string_view type) {
    Cursor c(parent);
    while (c.left() >= 8) {
        const std::size_t start = c.pos();
        std::uint64_t size = c.u32();
        const std::string_view t = c.fourcc();
        std::size_t header = 8;
        if (size == 1) {
            size = c.be(8);
            header = 16;
        } else if (size == 0) {
            size = parent.size() - start;
        }
        if (!c.ok() || size < header || size > parent.size() - start) return std::nullopt;
        if (t == type) return parent.subspan(start + header, static_cast<std::size_t>(size - header));
        c.skip(static_cast<std::size_t>(size - header));
    }
    return std::nullopt;
}

std::optional<Span> path(Span parent, std::initializer_list<std::string_view> types) {
    std::optional<Span> at = parent;
    for (auto t : types) {
        if (!at) return std::nullopt;
        at = child(*at, t);
    }
    return at;
}

// The movie header box ('moov') of the file, found by walking the top-level
// boxes; absent for fragmented files, whose samples it does not list.
std::optional<Bytes> movie_box(FileBytes& file) {
    std::uint64_t offset = 0;
    std::optional<Bytes> movie;
    while (offset + 8 <= file.size()) {
        const auto head = file.read(offset, std::min<std::uint64_t>(16, file.size() - offset));
        if (!head) return std::nullopt;
        Cursor c(*head);
        std::uint64_t size = c.u32();
        const std::string_view type = c.fourcc();
        std::uint64_t header = 8;
        if (size == 1) {
            size = c.be(8);
            header = 16;
        } else if (size == 0) {
            size = file.size() - offset;
        }
        if (!c.ok() || size < header || size > file.size() - offset) return std::nullopt;
        if (type == "moof") return std::nullopt;
        if (type == "moov") {
            if (movie || size - header > MAX_MOVIE_HEADER) return std::nullopt;
            movie = file.read(offset + header, size - header);
            if (!movie) return std::nullopt;
        }
        offset += size;
    }
    return movie;
}

// Version and flags lead every "full" box.
int full_box_version(Cursor& c) {
    const auto v = static_cast<int>(c.be(1));
    c.skip(3);
    return v;
}

std::uint32_t media_header_timescale(Span mdhd) {
    Cursor c(mdhd);
    c.skip(full_box_version(c) == 1 ? 16 : 8);
    const std::uint32_t scale = c.u32();
    return c.ok() ? scale : 0;
}

// An MPEG-4 descriptor's tag and body length (a length of up to four 7-bit groups).
bool descriptor(Cursor& c, int tag, std::size_t& length) {
    if (static_cast<int>(c.be(1)) != tag) return false;
    length = 0;
    for (int i = 0; i < 4; ++i) {
        const auto b = c.be(1);
        length = (length << 7) | (b & 0x7f);
        if (!(b & 0x80)) break;
    }
    return c.ok() && length <= c.left();
}

// The sample rate of a plain AAC-LC stream, from the 'esds' box's decoder
// configuration; 0 for anything else (other profiles, the 960-sample frame,
// explicit SBR or a channel layout of its own), which the decoder may
// lengthen or reshape.
int aac_lc_rate(Span esds) {
    Cursor c(esds);
    full_box_version(c);
    std::size_t length = 0;
    if (!descriptor(c, 0x03, length)) return 0;
    c.skip(2);  // ES_ID
    const auto flags = c.be(1);
    if (flags & 0x80) c.skip(2);
    if (flags & 0x40) c.skip(static_cast<std::size_t>(c.be(1)));
    if (flags & 0x20) c.skip(2);
    if (!descriptor(c, 0x04, length)) return 0;
    if (c.be(1) != 0x40) return 0;  // MPEG-4 audio
    c.skip(12);
    if (!descriptor(c, 0x05, length) || (length != 2 && length != 5)) return 0;
    const auto config = static_cast<unsigned>(c.be(2));
    // FFmpeg's encoder goes on to say outright that there is no SBR: a sync
    // word, the SBR object type and a cleared flag.
    const std::uint64_t extension = length == 5 ? c.be(3) : 0;
    if (!c.ok()) return 0;
    const unsigned object_type = config >> 11;
    const unsigned rate_index = (config >> 7) & 0xf;
    const unsigned channels = (config >> 3) & 0xf;
    const unsigned ga_flags = config & 0x7;  // 960-sample frames, core coder, extension
    const bool sbr_absent = length == 2 || (extension >> 7) == ((0x2b7u << 6) | (5u << 1));
    static constexpr std::array<int, 13> rates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                  22050, 16000, 12000, 11025, 8000,  7350};
    if (object_type != 2 || rate_index >= rates.size() || channels == 0 || ga_flags != 0 || !sbr_absent)
        return 0;
    return rates[rate_index];
}

// True when every chunk of samples the tables list lies inside the file, so
// the decoder reads every frame the header counts.
bool samples_inside(Span stsz, Span stsc, std::optional<Span> stco, std::optional<Span> co64,
                    std::uint64_t file_size, std::int64_t frames) {
    Cursor sizes(stsz);
    full_box_version(sizes);
    if (sizes.u32() != 0) return false;  // one size for all: not how AAC is stored
    if (sizes.u32() != static_cast<std::uint64_t>(frames)) return false;

    const bool wide = !stco;
    Cursor offsets(wide ? *co64 : *stco);
    full_box_version(offsets);
    const std::uint32_t chunks = offsets.u32();

    Cursor runs(stsc);
    full_box_version(runs);
    std::uint32_t runs_left = runs.u32();
    std::uint64_t first = runs.u32(), per_chunk = runs.u32();
    runs.skip(4);
    if (!runs.ok() || runs_left == 0 || first != 1) return false;
    --runs_left;
    constexpr std::uint64_t never = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t next_first = runs_left ? runs.u32() : never;

    std::int64_t sample = 0;
    for (std::uint64_t chunk = 1; chunk <= chunks; ++chunk) {
        if (next_first <= chunk - 1) return false;  // runs out of order
        if (chunk == next_first) {
            per_chunk = runs.u32();
            runs.skip(4);
            --runs_left;
            next_first = runs_left ? runs.u32() : never;
            if (next_first <= chunk) return false;
        }
        std::optional<std::uint64_t> end = wide ? offsets.be(8) : offsets.u32();
        for (std::uint64_t k = 0; k < per_chunk && sample < frames; ++k, ++sample) {
            const std::uint32_t size = sizes.u32();
            if (size == 0) return false;
            end = checked_add<std::uint64_t>(*end, size);
            if (!end) return false;
        }
        if (!offsets.ok() || !runs.ok() || !sizes.ok() || *end > file_size) return false;
    }
    return sample == frames;
}

// x * num / den rounded to the nearest, halves away from zero, as the MP4
// reader rescales the edit's length from the movie's clock to the track's.
std::optional<std::uint64_t> rescale(std::uint64_t x, std::uint64_t num, std::uint64_t den) {
    constexpr std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
    if (den == 0 || x > limit || num > limit) return std::nullopt;
    return (x * num + den / 2) / den;
}

std::optional<SoundLength> mp4_length(FileBytes& file) {
    const auto movie_bytes = movie_box(file);
    if (!movie_bytes) return std::nullopt;
    const Span movie(*movie_bytes);

    const auto mvhd = child(movie, "mvhd");
    if (!mvhd) return std::nullopt;
    Cursor mc(*mvhd);
    mc.skip(full_box_version(mc) == 1 ? 16 : 8);
    const std::uint32_t movie_scale = mc.u32();
    if (!mc.ok() || movie_scale == 0) return std::nullopt;

    // The decoder plays the first sound track.
    std::optional<Span> track;
    for (Span rest = movie; !track;) {
        const auto trak = child(rest, "trak");
        if (!trak) return std::nullopt;
        const auto hdlr = path(*trak, {"mdia", "hdlr"});
        if (!hdlr) return std::nullopt;
        Cursor hc(*hdlr);
        hc.skip(8);
        if (hc.fourcc() == "soun") track = trak;
        // Carry on after this track.
        rest = rest.subspan(static_cast<std::size_t>(trak->data() + trak->size() - rest.data()));
    }

    const auto mdhd = path(*track, {"mdia", "mdhd"});
    const auto stbl = path(*track, {"mdia", "minf", "stbl"});
    const auto elst = path(*track, {"edts", "elst"});
    if (!mdhd || !stbl || !elst) return std::nullopt;
    const std::uint32_t track_scale = media_header_timescale(*mdhd);
    const auto stsd = child(*stbl, "stsd");
    const auto stts = child(*stbl, "stts");
    const auto stsz = child(*stbl, "stsz");
    const auto stsc = child(*stbl, "stsc");
    const auto stco = child(*stbl, "stco");
    const auto co64 = child(*stbl, "co64");
    if (!stsd || !stts || !stsz || !stsc || !(stco || co64) || child(*stbl, "ctts")) return std::nullopt;

    // One sample description, plain AAC-LC at the track's own clock.
    Cursor dc(*stsd);
    full_box_version(dc);
    if (dc.u32() != 1) return std::nullopt;
    const std::uint32_t entry_size = dc.u32();
    if (dc.fourcc() != "mp4a" || entry_size < 36 || entry_size - 8 > dc.left()) return std::nullopt;
    Cursor ec(dc.bytes(entry_size - 8));
    ec.skip(8);
    if (ec.be(2) != 0) return std::nullopt;  // QuickTime's longer sound descriptions
    ec.skip(18);
    const auto esds = child(ec.bytes(ec.left()), "esds");
    if (!esds) return std::nullopt;
    const int rate = aac_lc_rate(*esds);
    if (rate == 0 || static_cast<std::uint32_t>(rate) != track_scale) return std::nullopt;

    // Every frame one AAC frame long; the encoder may time the last one
    // shorter, but it still decodes to a whole frame.
    Cursor tc(*stts);
    full_box_version(tc);
    std::int64_t frames = 0;
    for (std::uint32_t n = tc.u32(); n > 0 && tc.ok(); --n) {
        const std::uint32_t count = tc.u32();
        const std::uint32_t delta = tc.u32();
        const bool last_frame = n == 1 && count == 1;
        if (count == 0 || delta == 0 || delta > AAC_FRAME || (delta != AAC_FRAME && !last_frame))
            return std::nullopt;
        const auto more = checked_add<std::int64_t>(frames, count);
        if (!more) return std::nullopt;
        frames = *more;
    }
    if (!tc.ok() || frames == 0) return std::nullopt;
    if (!samples_inside(*stsz, *stsc, stco, co64, file.size(), frames)) return std::nullopt;

    // One edit at normal speed starting on a frame boundary: frames before it
    // are decoded only to prime the decoder and dropped; frames are kept
    // whole up to and including the one the edit ends in (the last frame's
    // shorter timing ends it at the end of the edit, never before).
    Cursor lc(*elst);
    const int version = full_box_version(lc);
    if (lc.u32() != 1) return std::nullopt;
    const std::uint64_t edit_length = lc.be(version == 1 ? 8 : 4);
    const std::uint64_t raw_start = lc.be(version == 1 ? 8 : 4);
    const std::uint32_t speed = lc.u32();
    const std::uint64_t sign_bit = version == 1 ? (1ull << 63) : (1ull << 31);
    if (!lc.ok() || speed != 0x10000 || edit_length == 0 || (raw_start & sign_bit)) return std::nullopt;
    const auto start = static_cast<std::int64_t>(raw_start);
    const auto length = rescale(edit_length, track_scale, movie_scale);
    if (!length || *length == 0 || *length > std::uint64_t{std::numeric_limits<std::int64_t>::max()} ||
        start % AAC_FRAME != 0)
        return std::nullopt;
    const std::int64_t first = start / AAC_FRAME;
    // An edit that ends past what a number holds ends past the last frame.
    const auto end = checked_add<std::int64_t>(start, static_cast<std::int64_t>(*length));
    const std::int64_t frames_to_end = end ? *end / AAC_FRAME + (*end % AAC_FRAME != 0) : frames;
    const std::int64_t last = std::min(frames_to_end - 1, frames - 1);
    if (first > last) return std::nullopt;
    const auto kept = checked_mul<std::int64_t>(last - first + 1, AAC_FRAME);
    if (!kept) return std::nullopt;
    return SoundLength{*kept, rate};
}

// ---- WAV -----------------------------------------------------------------

std::optional<SoundLength> wav_length(FileBytes& file) {
    std::uint64_t offset = 12;
    int rate = 0;
    std::uint64_t block = 0;
    for (int i = 0; i < MAX_WAV_CHUNKS && offset + 8 <= file.size(); ++i) {
        const auto head = file.read(offset, 8);
        if (!head) return std::nullopt;
        Cursor c(*head);
        const std::string_view id = c.fourcc();
        const std::uint64_t size = c.le(4);
        const std::uint64_t body = offset + 8;
        if (id == "data") {
            // Whole frames only, all of them in the file, after the format.
            if (block == 0 || size == 0 || size % block != 0 || size > file.size() - body)
                return std::nullopt;
            return SoundLength{static_cast<std::int64_t>(size / block), rate};
        }
        // Readers differ on padding after an odd chunk; leave those to the decoder.
        if (size % 2 != 0) return std::nullopt;
        if (id == "fmt ") {
            if (size < 16) return std::nullopt;
            const auto fmt = file.read(body, std::min<std::uint64_t>(size, 40));
            if (!fmt) return std::nullopt;
            Cursor f(*fmt);
            std::uint64_t tag = f.le(2);
            const std::uint64_t channels = f.le(2);
            const std::uint64_t samples_per_second = f.le(4);
            f.skip(4);
            block = f.le(2);
            const std::uint64_t bits = f.le(2);
            if (tag == 0xfffe) {  // the extensible form names its real format in a GUID
                f.skip(8);
                tag = f.le(2);
            }
            const bool integer = tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            const bool floating = tag == 3 && (bits == 32 || bits == 64);
            if (!f.ok() || !(integer || floating) || channels == 0 || samples_per_second == 0 ||
                samples_per_second > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ||
                block != channels * bits / 8)
                return std::nullopt;
            rate = static_cast<int>(samples_per_second);
        }
        offset = body + size;
    }
    return std::nullopt;
}

}  // namespace

std::optional<SoundLength> header_length(const BinarySource& source) {
    try {
        FileBytes file(source);
        const auto head = file.read(0, 12);
        if (!head) return std::nullopt;
        Cursor c(*head);
        const std::string_view first = c.fourcc();
        const std::string_view second = c.fourcc();
        const std::string_view third = c.fourcc();
        if (first == "RIFF" && third == "WAVE") return wav_length(file);
        if (second == "ftyp") return mp4_length(file);
        return std::nullopt;
    } catch (const std::exception&) {
        // Out of memory for a lying header, a read error: the decoder decides.
        return std::nullopt;
    }
}

}  // namespace quorrel
