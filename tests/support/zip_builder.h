/*
 * Builds a zip archive in memory from a list of members and a set of options, and returns it as a
 * string of raw bytes. Each member's local header carries the true values; claimed ones go into
 * the central directory or the end record. One pass over the members grows the archive and the
 * directory side by side, so each directory entry can point back at its local header. The
 * directory is then appended, followed by either the zip64 ending or the plain one, and the zip64
 * ending uses neither the comment nor the claimed count, directory size and directory offset.
 */
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorrel::testing_support {

// Writes small zip archives byte by byte, so that a test can state exactly
// which field of which member lies.
struct ZipMember {
    ZipMember(std::string member_name, std::string member_data = "", bool deflated = true)
        : name(std::move(member_name)), data(std::move(member_data)), deflate(deflated) {}

    // What the central directory claims instead of the truth.
    ZipMember& claiming_crc(std::uint32_t v) { return crc = v, *this; }
    ZipMember& claiming_size(std::uint32_t v) { return size = v, *this; }
    ZipMember& claiming_compressed_size(std::uint32_t v) { return compressed_size = v, *this; }
    ZipMember& claiming_header_offset(std::uint32_t v) { return header_offset = v, *this; }

    std::string name;  // raw bytes as stored
    std::string data;
    bool deflate = true;
    // Unset means the true value is written. With zip64 on, a claimed crc still counts but the
    // other three are ignored.
    std::optional<std::uint32_t> crc, size, compressed_size, header_offset;
    // Permission bits of a file; build_zip adds the regular-file type, and folders get a fixed
    // 040755 instead.
    std::uint16_t unix_mode = 0644;
};

// The negative window bits make zlib leave out its own header and checksum, because zip method 8
// holds a bare deflate stream.
inline std::string raw_deflate(const std::string& data) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound gives the worst case for this stream's settings, so a single deflate call with
    // Z_FINISH has room to end; the string is cut to the real length afterwards.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::uint32_t crc_of(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

struct ZipOptions {
    ZipOptions& with_comment(std::string c) { return comment = std::move(c), *this; }
    ZipOptions& with_zip64_locator() { return zip64_locator = true, *this; }
    // A real zip64 archive: every size and offset in the zip64 extra field and
    // the zip64 end record, the 32-bit fields all ones.
    ZipOptions& as_zip64() { return zip64 = true, *this; }
    ZipOptions& claiming_count(std::uint16_t v) { return count = v, *this; }
    ZipOptions& claiming_directory_size(std::uint32_t v) { return directory_size = v, *this; }
    ZipOptions& claiming_directory_offset(std::uint32_t v) { return directory_offset = v, *this; }

    std::string comment;
    // Has no effect together with zip64, whose ending writes a locator of its own.
    bool zip64_locator = false;  // a zip64 end-of-central-directory locator before the end record
    bool zip64 = false;
    std::optional<std::uint16_t> count;  // replaces the entry count of the end record
    std::optional<std::uint32_t> directory_size, directory_offset;
};

// Low byte first; bits above the sixteenth are dropped, so 0x12345 is written as 45 23.
inline void le16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
inline void le32(std::string& out, std::uint32_t v) {
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
}

inline void le64(std::string& out, std::uint64_t v) {
    le32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFF));
    le32(out, static_cast<std::uint32_t>(v >> 32));
}

inline std::string build_zip(const std::vector<ZipMember>& members, const ZipOptions& options = {}) {
    std::string out, directory;
    for (const ZipMember& m : members) {
        // A trailing slash marks a folder, which is stored with method 0 and no bytes.
        const bool dir = !m.name.empty() && m.name.back() == '/';
        const std::string stored = dir ? "" : m.deflate ? raw_deflate(m.data) : m.data;
        const std::uint16_t method = dir || !m.deflate ? 0 : 8;
        // Taken before the local header is appended, since the directory must point at the
        // header's first byte.
        const auto offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t crc = crc_of(m.data);
        out += std::string("PK\x03\x04", 4);
        le16(out, 20), le16(out, 0), le16(out, method), le16(out, 0), le16(out, 0x21);
        le32(out, crc), le32(out, static_cast<std::uint32_t>(stored.size()));
        le32(out, static_cast<std::uint32_t>(m.data.size()));
        le16(out, static_cast<std::uint32_t>(m.name.size())), le16(out, 0);
        out += m.name + stored;

        directory += std::string("PK\x01\x02", 4);
        le16(directory, 0x0314);  // made by Unix, version 2.0
        le16(directory, 20), le16(directory, 0), le16(directory, method), le16(directory, 0),
            le16(directory, 0x21);
        le32(directory, m.crc.value_or(crc));
        const std::uint32_t all_ones = 0xFFFFFFFF;
        // All ones in a 32-bit field sends the reader to the zip64 extra field for the real value.
        le32(directory, options.zip64
                            ? all_ones
                            : m.compressed_size.value_or(static_cast<std::uint32_t>(stored.size())));
        le32(directory,
             options.zip64 ? all_ones : m.size.value_or(static_cast<std::uint32_t>(m.data.size())));
        // The extra field takes 28 bytes: a 2-byte tag, a 2-byte length and three 8-byte values.
        le16(directory, static_cast<std::uint32_t>(m.name.size())), le16(directory, options.zip64 ? 28 : 0);
        le16(directory, 0), le16(directory, 0), le16(directory, 0);
        // The Unix mode sits in the upper 16 bits: 0644 becomes 0100644, which is 0x81A4, and is
        // written as 0x81A40000.
        le32(directory, static_cast<std::uint32_t>((dir ? 040755u : 0100000u | m.unix_mode)) << 16);
        le32(directory, options.zip64 ? all_ones : m.header_offset.value_or(offset));
        directory += m.name;
        if (options.zip64) {
            // The order is fixed by the format: full size, compressed size, header offset.
            le16(directory, 1), le16(directory, 24);
            le64(directory, m.data.size()), le64(directory, stored.size()), le64(directory, offset);
        }
    }
    const auto directory_offset = static_cast<std::uint32_t>(out.size());
    out += directory;
    if (options.zip64) {
        const std::uint64_t record = out.size();
        out += std::string("PK\x06\x06", 4);
        // 44 counts the bytes after this length field: 2 + 2 + 4 + 4 and four 8-byte values.
        le64(out, 44), le16(out, 45), le16(out, 45), le32(out, 0), le32(out, 0);
        le64(out, members.size()), le64(out, members.size()), le64(out, directory.size()),
            le64(out, directory_offset);
        out += std::string("PK\x06\x07", 4);
        le32(out, 0), le64(out, record), le32(out, 1);
        out += std::string("PK\x05\x06", 4);
        le16(out, 0), le16(out, 0), le16(out, 0xFFFF), le16(out, 0xFFFF);
        le32(out, 0xFFFFFFFF), le32(out, 0xFFFFFFFF), le16(out, 0);
        return out;
    }
    if (options.zip64_locator) {
        // The locator gives offset 0 and no zip64 end record is written for it.
        out += std::string("PK\x06\x07", 4);
        le32(out, 0), le32(out, 0), le32(out, 0), le32(out, 1);
    }
    out += std::string("PK\x05\x06", 4);
    le16(out, 0), le16(out, 0);
    const auto count = options.count.value_or(static_cast<std::uint16_t>(members.size()));
    le16(out, count), le16(out, count);
    le32(out, options.directory_size.value_or(static_cast<std::uint32_t>(directory.size())));
    le32(out, options.directory_offset.value_or(directory_offset));
    le16(out, static_cast<std::uint32_t>(options.comment.size()));
    out += options.comment;
    return out;
}

}  // namespace quorrel::testing_support
