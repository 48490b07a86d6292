/*
 * Reads a zip archive through a callback that returns any byte range, so a member can be fetched
 * without the rest of the archive. Construction reads the tail, finds the end record and, where
 * there is one, the zip64 record, then loads the central directory into entries_. The read_into
 * overloads rely on that table: they locate a member's data, fetch it piece by piece, inflate it
 * if needed and pass it to a sink that checks size and checksum. Offsets and lengths taken from
 * the archive are compared with its real size before they are used for a request. open_zip_file
 * supplies the same callback over a local file.
 */
#include "update/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <ios>
#include <memory>
#include <optional>
#include <span>

#include "update/disk_errors.h"

namespace quorrel {

namespace {

// Signatures are kept as bytes in file order, so comparing them does not depend on the machine's
// byte order.
constexpr std::array<std::uint8_t, 4> END_SIGNATURE = {'P', 'K', 5, 6};
constexpr std::array<std::uint8_t, 4> CENTRAL_SIGNATURE = {'P', 'K', 1, 2};
constexpr std::array<std::uint8_t, 4> LOCAL_SIGNATURE = {'P', 'K', 3, 4};
constexpr std::array<std::uint8_t, 4> ZIP64_LOCATOR_SIGNATURE = {'P', 'K', 6, 7};
constexpr std::array<std::uint8_t, 4> ZIP64_END_SIGNATURE = {'P', 'K', 6, 6};
constexpr std::size_t ZIP64_LOCATOR = 20;
constexpr std::size_t ZIP64_END_RECORD = 56;
constexpr std::uint16_t ZIP64_EXTRA = 0x0001;
// A 32-bit field holding this value says that the real number is in a zip64 record.
constexpr std::uint32_t FULL32 = 0xFFFFFFFF;
constexpr std::size_t END_RECORD = 22;
constexpr std::size_t CENTRAL_HEADER = 46;
constexpr std::size_t LOCAL_HEADER = 30;
constexpr std::uint8_t UNIX_SYSTEM = 3;  // "version made by", high byte
// Inflated output is handed on in blocks of this size, so that a piece that
// inflates a thousandfold never sits in memory whole.
constexpr std::size_t INFLATE_BLOCK = 256 * 1024;

// Little-endian, like all numbers in a zip: bytes 34 12 read as 0x1234. There is no bounds check
// here or in u32 and u64, so the caller must know that the bytes exist.
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t u32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // Each byte is widened before its shift; as a plain int, a high byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint64_t u64(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint64_t>(u32(b, at)) | static_cast<std::uint64_t>(u32(b, at + 4)) << 32;
}

RemoteZipError not_as_expected() {
    return RemoteZipError("the central directory is not laid out as expected");
}

// A member's sizes and offset that did not fit 32 bits, in the zip64 extra
// field among `extra`, in the order the format gives them.
void read_zip64_extra(const std::vector<std::uint8_t>& b, std::size_t extra, std::size_t length, Entry& e,
                      bool size_full, bool compressed_full, bool offset_full) {
    // Each extra field is a 2-byte id, a 2-byte length and that many bytes of body. The caller has
    // already checked that the whole extra area lies inside the directory.
    for (std::size_t at = extra; at + 4 <= extra + length;) {
        const std::uint16_t id = u16(b, at);
        const std::size_t n = u16(b, at + 2);
        // A field that claims more than is left ends the search, which then counts as not found.
        if (at + 4 + n > extra + length) break;
        if (id == ZIP64_EXTRA) {
            std::size_t field = at + 4;
            for (auto [full, into] :
                 {std::pair{size_full, &e.size}, std::pair{compressed_full, &e.compressed_size},
                  std::pair{offset_full, &e.header_offset}}) {
                // Only numbers that overflowed are present, with no gaps for the others. If just
                // the offset is full, it is the first 8 bytes of the body.
                if (!full) continue;
                if (field + 8 > at + 4 + n) throw not_as_expected();
                *into = u64(b, field);
                field += 8;
            }
            return;
        }
        at += 4 + n;
    }
    // The caller saw a full field, so without a zip64 extra field the real number is unknown and
    // the archive is refused.
    throw not_as_expected();
}

bool signature_at(const std::vector<std::uint8_t>& b, std::size_t at,
                  const std::array<std::uint8_t, 4>& sig) {
    return at + 4 <= b.size() &&
           std::equal(sig.begin(), sig.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

// Walks the string one character at a time: the lead byte gives the number of following bytes and
// the smallest code point that may use that length. decode_member_name takes a false answer to
// mean code page 437.
bool valid_utf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int more = 0;
        std::uint32_t cp = 0, min = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1, cp = c & 0x1Fu, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, cp = c & 0x0Fu, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, cp = c & 0x07u, min = 0x10000;
        } else {
            return false;
        }
        // The last byte needed is at i + more, so a character cut off by the end of the string is
        // refused before it is read.
        if (i + static_cast<std::size_t>(more) >= s.size()) return false;
        for (int k = 1; k <= more; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        // Refuses overlong forms, values past Unicode's end and surrogates. C0 AF, for example,
        // decodes to 0x2F, which is below the two-byte minimum of 0x80.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

// The upper half of code page 437, which old zip tools wrote names in.
constexpr std::array<const char*, 128> CP437_HIGH = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì",     "Ä", "Å", "É", "æ", "Æ",
    "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á",     "í", "ó", "ú", "ñ", "Ñ",
    "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»", "░", "▒", "▓", "│",     "┤", "╡", "╢", "╖", "╕",
    "╣", "║", "╗", "╝", "╜", "╛", "┐", "└", "┴", "┬", "├", "─", "┼", "╞",     "╟", "╚", "╔", "╩", "╦",
    "╠", "═", "╬", "╧", "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘",     "┌", "█", "▄", "▌", "▐",
    "▀", "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞",     "φ", "ε", "∩", "≡", "±",
    "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00a0"};

// Owns one zlib stream and ends it exactly once; a copy would share zlib's internal state and free
// it twice.
struct Inflater {
    z_stream z{};
    Inflater() {
        // Negative window bits select raw deflate: zip members carry no zlib header or trailer,
        // and their checksum is in the zip headers instead.
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    }
    ~Inflater() { inflateEnd(&z); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

// Checks and writes one member's uncompressed bytes as they come.
class MemberSink {
public:
    // Keeps references only, so the entry and the stream must outlive the sink.
    MemberSink(const Entry& entry, std::ostream& out) : entry_(entry), out_(out) {}

    void take(const std::uint8_t* data, std::size_t n) {
        if (n == 0) return;
        count_ += n;
        // Refused as soon as it passes the stated size: a member that claims
        // little and unpacks to a great deal must not fill the disk first.
        if (count_ > entry_.size) throw size_mismatch();
        crc_ = crc32(crc_, data, static_cast<uInt>(n));
        out_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
        if (!out_) throw_last_error("could not write " + entry_.name);
    }

    // Call once after the last bytes. Too many bytes already fail in take, so the size test here
    // catches too few. The output has been written by this point, so after a throw the caller must
    // discard it.
    void finish() const {
        if (count_ != entry_.size) throw size_mismatch();
        if (crc_ != entry_.crc) throw RemoteZipError(entry_.name + " did not survive the download intact");
    }

private:
    RemoteZipError size_mismatch() const {
        return RemoteZipError(entry_.name + " unpacked to " + std::to_string(count_) + " bytes, not " +
                              std::to_string(entry_.size));
    }

    const Entry& entry_;
    std::ostream& out_;
    std::uint64_t count_ = 0;
    uLong crc_ = crc32(0, nullptr, 0);
};

}  // namespace

// Decides by the bytes themselves: a lone 0x82 is not valid UTF-8 and becomes "é" from the table,
// while plain ASCII passes unchanged.
std::string decode_member_name(const std::string& raw) {
    std::string name;
    if (valid_utf8(raw)) {
        name = raw;
    } else {
        for (unsigned char c : raw) {
            if (c < 0x80)
                name += static_cast<char>(c);
            else
                name += CP437_HIGH[c - 0x80];
        }
    }
    // Done on the finished name, so lookups use forward slashes whichever separator the archive
    // holds. No multi-byte UTF-8 character contains the backslash byte, so none can be damaged.
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// A piece size of 0 is raised to 1, since read_into would otherwise request nothing and never
// advance. The directory is read at once, so a constructed archive has its member table, and a bad
// one throws here.
ZipArchive::ZipArchive(ByteRanges ranges, std::uint64_t size, std::uint64_t piece, Zip64 zip64)
    : ranges_(std::move(ranges)), size_(size), piece_(std::max<std::uint64_t>(piece, 1)), zip64_(zip64) {
    read_central_directory();
}

void ZipArchive::read_central_directory() {
    const std::uint64_t tail_length = std::min(TAIL, size_);
    const std::vector<std::uint8_t> tail = ranges_(size_ - tail_length, tail_length);

    // The last whole record, preferring one whose comment runs exactly to the
    // end: a comment may itself hold the signature.
    std::optional<std::size_t> end, last;
    // Searches backwards from the last place where a whole record fits. With a tail of 100 bytes
    // the first position tried is 78 and the last is 0; a tail shorter than 22 bytes is not
    // searched at all.
    for (std::size_t at = tail.size() >= END_RECORD ? tail.size() - END_RECORD + 1 : 0; at-- > 0;) {
        if (!signature_at(tail, at, END_SIGNATURE)) continue;
        if (!last) last = at;
        if (at + END_RECORD + u16(tail, at + 20) == tail.size()) {
            end = at;
            break;
        }
    }
    // With no exact fit, for instance when extra bytes follow the archive, the signature nearest
    // the end is taken.
    if (!end) end = last;
    if (!end) throw RemoteZipError("no end-of-central-directory record: not a zip, or a zip64 one");
    std::uint64_t count = u16(tail, *end + 10);
    std::uint64_t directory_size = u32(tail, *end + 12);
    std::uint64_t directory_offset = u32(tail, *end + 16);
    std::uint64_t end_offset = size_ - tail_length + *end;

    // The locator stands just before the end record and says where the zip64
    // end record, which holds the real numbers, lies.
    const bool located =
        *end >= ZIP64_LOCATOR && signature_at(tail, *end - ZIP64_LOCATOR, ZIP64_LOCATOR_SIGNATURE);
    // Either the locator or a field filled to its maximum marks the archive as zip64; the 16-bit
    // member count is full at 0xFFFF.
    bool zip64 = located || directory_size == FULL32 || directory_offset == FULL32 || count == 0xFFFF;
    if (zip64_ == Zip64::refused) {
        // Refusing is the safe side: a locator's signature anywhere in the tail counts.
        for (std::size_t at = 0; !zip64 && at + 4 <= tail.size(); ++at)
            zip64 = signature_at(tail, at, ZIP64_LOCATOR_SIGNATURE);
        if (zip64) throw RemoteZipError("zip64 archives are not read a piece at a time");
    }
    if (zip64) {
        // A full field without a locator leaves no way to find the real numbers.
        if (!located) throw not_as_expected();
        const std::uint64_t record_offset = u64(tail, *end - ZIP64_LOCATOR + 8);
        // Comparing by subtraction, after the first test rules out a negative result, keeps a huge
        // offset from wrapping around in a sum.
        if (record_offset > size_ || size_ - record_offset < ZIP64_END_RECORD) throw not_as_expected();
        const std::vector<std::uint8_t> record = ranges_(record_offset, ZIP64_END_RECORD);
        if (!signature_at(record, 0, ZIP64_END_SIGNATURE)) throw not_as_expected();
        count = u64(record, 32);
        directory_size = u64(record, 40);
        directory_offset = u64(record, 48);
        // The directory must now end before the zip64 record, which itself comes before the
        // ordinary end record.
        end_offset = record_offset;
    }

    // With end_offset 1000 and directory_offset 900, a directory_size of 200 exceeds the 100 bytes
    // left and is refused.
    if (directory_offset > end_offset || directory_size > end_offset - directory_offset)
        throw not_as_expected();
    // Checked before the request below, so a false size cannot cause a huge download or
    // allocation.
    if (directory_size > MAX_CENTRAL_DIRECTORY)
        throw RemoteZipError("the central directory is too big to be a release's");
    // Each member takes at least 46 bytes, so a directory of 460 bytes can list at most 10.
    if (count > directory_size / CENTRAL_HEADER) throw not_as_expected();

    // An empty archive still makes this request, so the callback must accept a length of 0.
    const std::vector<std::uint8_t> directory = ranges_(directory_offset, directory_size);
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (at + CENTRAL_HEADER > directory.size() || !signature_at(directory, at, CENTRAL_SIGNATURE))
            throw RemoteZipError("the central directory is not laid out as expected");
        Entry e;
        e.method = u16(directory, at + 10);
        e.crc = u32(directory, at + 16);
        e.compressed_size = u32(directory, at + 20);
        e.size = u32(directory, at + 24);
        const std::size_t name_length = u16(directory, at + 28);
        const std::size_t extra_length = u16(directory, at + 30);
        const std::size_t comment_length = u16(directory, at + 32);
        e.header_offset = u32(directory, at + 42);
        // Only Unix-made entries keep a file mode in the upper half of the external attributes:
        // 0x81A40000 gives 0x81A4, a regular file with permissions 0644.
        if (directory[at + 5] == UNIX_SYSTEM)
            e.unix_mode = static_cast<std::uint16_t>(u32(directory, at + 38) >> 16);
        // Name, extra fields and comment follow the fixed header in that order. Their end is
        // checked before any of them is read, which read_zip64_extra depends on.
        const std::size_t next = at + CENTRAL_HEADER + name_length + extra_length + comment_length;
        if (next > directory.size())
            throw RemoteZipError("the central directory is not laid out as expected");
        // Noted before read_zip64_extra overwrites the fields it is told about.
        const bool size_full = e.size == FULL32, compressed_full = e.compressed_size == FULL32,
                   offset_full = e.header_offset == FULL32;
        if (size_full || compressed_full || offset_full) {
            if (zip64_ == Zip64::refused)
                throw RemoteZipError("zip64 archives are not read a piece at a time");
            read_zip64_extra(directory, at + CENTRAL_HEADER + name_length, extra_length, e, size_full,
                             compressed_full, offset_full);
        }
        const auto name_start = directory.begin() + static_cast<std::ptrdiff_t>(at + CENTRAL_HEADER);
        e.name = decode_member_name(
            std::string(name_start, name_start + static_cast<std::ptrdiff_t>(name_length)));
        // Keyed by the decoded name, so of two entries with the same name, or names differing only
        // in slash direction, the later one wins.
        entries_[e.name] = e;
        at = next;
    }
}

std::vector<Entry> ZipArchive::files() const {
    std::vector<Entry> out;
    for (const auto& [name, e] : entries_)
        if (!e.is_dir()) out.push_back(e);
    return out;
}

void ZipArchive::read_into(const std::string& name, std::ostream& out, const Progress& progress,
                           const Cancelled& cancelled) const {
    const auto it = entries_.find(name);
    if (it == entries_.end()) throw RemoteZipError("the archive has no member " + name);
    read_into(it->second, out, progress, cancelled);
}

// Size, compressed size and checksum come from the central directory; the local header only serves
// to find the data. Output is written as it arrives, so a throw part way leaves a partial member
// in the stream.
void ZipArchive::read_into(const Entry& entry, std::ostream& out, const Progress& progress,
                           const Cancelled& cancelled) const {
    if (entry.is_dir()) return;
    if (entry.method != STORED && entry.method != DEFLATED)
        throw RemoteZipError(entry.name + " uses compression method " + std::to_string(entry.method));
    if (entry.header_offset > size_ || size_ - entry.header_offset < LOCAL_HEADER)
        throw RemoteZipError(entry.name + " lies past the end of the archive");
    const std::vector<std::uint8_t> header = ranges_(entry.header_offset, LOCAL_HEADER);
    if (!signature_at(header, 0, LOCAL_SIGNATURE))
        throw RemoteZipError(entry.name + " does not start with a local file header");
    // The local name and extra lengths may differ from the central ones, so they are read here. A
    // header at 1000 with a 12-byte name and 20 extra bytes puts the data at 1062.
    const std::uint64_t data_start =
        std::uint64_t(entry.header_offset) + LOCAL_HEADER + u16(header, 26) + u16(header, 28);
    if (data_start > size_ || entry.compressed_size > size_ - data_start)
        throw RemoteZipError(entry.name + " lies past the end of the archive");

    MemberSink sink(entry, out);
    std::unique_ptr<Inflater> inflater;
    // A null inflater marks a stored member from here on, whose bytes go straight to the sink.
    if (entry.method == DEFLATED) inflater = std::make_unique<Inflater>();
    std::vector<std::uint8_t> block(inflater ? INFLATE_BLOCK : 0);
    bool stream_ended = false;

    // Feeds one input through the inflater, emptying the output block as often as needed. A piece
    // that inflates to 600 KiB reaches the sink as 256, 256 and 88 KiB. stream_ended outlives the
    // call, so input after the end of the stream is ignored.
    auto inflate_some = [&](std::vector<std::uint8_t>& input, int flush) {
        z_stream& z = inflater->z;
        z.next_in = input.data();
        z.avail_in = static_cast<uInt>(input.size());
        while (!stream_ended) {
            z.next_out = block.data();
            z.avail_out = static_cast<uInt>(block.size());
            const int r = inflate(&z, flush);
            // Z_BUF_ERROR is not among these: it only means that no progress was possible with
            // this input, and the loop ends on it below.
            if (r == Z_DATA_ERROR || r == Z_NEED_DICT || r == Z_MEM_ERROR)
                throw RemoteZipError(entry.name + " did not survive the download intact");
            sink.take(block.data(), block.size() - z.avail_out);
            if (r == Z_STREAM_END) stream_ended = true;
            // Done with this input once it is used up and the output had room to spare.
            if (r == Z_BUF_ERROR || (z.avail_in == 0 && z.avail_out != 0)) break;
        }
    };

    std::uint64_t fetched = 0;
    while (fetched < entry.compressed_size) {
        // Asked before each request, so a cancel waits for the piece in progress. It reaches the
        // caller as a RemoteZipError, like other failures.
        if (cancelled && cancelled()) throw RemoteZipError("cancelled");
        // A member of 2,500,000 compressed bytes with pieces of 1,048,576 takes two full requests
        // and one of 402,848.
        const std::uint64_t length = std::min<std::uint64_t>(piece_, entry.compressed_size - fetched);
        std::vector<std::uint8_t> piece = ranges_(data_start + fetched, length);
        fetched += length;
        if (inflater)
            inflate_some(piece, Z_NO_FLUSH);
        else
            sink.take(piece.data(), piece.size());
        // Reports this piece's compressed bytes, not a running total; the caller has to add them
        // up.
        if (progress) progress(length);
    }
    // Draws out whatever zlib still holds after the last piece. A stream cut short ends in
    // Z_BUF_ERROR here and is left for sink.finish to judge by size and checksum.
    if (inflater) {
        std::vector<std::uint8_t> none;
        inflate_some(none, Z_FINISH);
    }
    sink.finish();
}

// Opens a local archive with zip64 allowed. The size is taken once, so the file must not change
// while the archive is in use; a missing file throws from file_size, before the open is tried.
ZipArchive open_zip_file(const std::filesystem::path& path, std::uint64_t piece) {
    const std::uint64_t size = std::filesystem::file_size(path);
    // Shared because the callback may be copied and a stream cannot be; the file stays open as
    // long as a copy lives. All copies share one read position, so they must not read at the same
    // time.
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (!*file) throw RemoteZipError("could not open " + path.string());
    ByteRanges ranges = [file, path](std::uint64_t start, std::uint64_t length) {
        std::vector<std::uint8_t> bytes(length);
        if (length == 0) return bytes;
        // An earlier short read leaves the end and fail flags set, and the seek would then fail
        // too.
        file->clear();
        file->seekg(static_cast<std::streamoff>(start));
        file->read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
        if (file->gcount() != static_cast<std::streamsize>(length))
            throw RemoteZipError(path.filename().string() + " ends before its members do");
        return bytes;
    };
    return ZipArchive(std::move(ranges), size, piece, ZipArchive::Zip64::read);
}

}  // namespace quorrel
