#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorrel {

// Why an archive cannot be read a piece at a time, or why a member could not
// be extracted ("cancelled" when the caller asked it to stop).
struct RemoteZipError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

inline constexpr std::uint64_t TAIL = 65558;  // the end record (22) plus the longest comment
inline constexpr std::uint16_t STORED = 0;
inline constexpr std::uint16_t DEFLATED = 8;
// No central directory of a real release comes near this; a bigger one is
// refused before anything is fetched for it.
inline constexpr std::uint64_t MAX_CENTRAL_DIRECTORY = 64ull << 20;

// One member of the central directory.
struct Entry {
    std::string name;  // "/" separated
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;  // 64 bits: a zip64 member may pass 4 GiB
    std::uint64_t size = 0;
    std::uint16_t method = 0;
    std::uint64_t header_offset = 0;
    // The permission bits a Unix zip tool recorded (0 when none were), so
    // that an updated program stays executable.
    std::uint16_t unix_mode = 0;

    bool is_dir() const { return !name.empty() && name.back() == '/'; }
};

// Gives exactly `length` bytes of the archive from `start`, or throws.
using ByteRanges = std::function<std::vector<std::uint8_t>(std::uint64_t start, std::uint64_t length)>;

// A zip archive read through byte ranges: its central directory is read at
// once, each member only when asked for, a piece at a time, so that memory
// use stays within one piece whatever the archive holds. Zip64 is read only
// when asked for: a remote archive refuses it, which sends the updater to
// the whole-archive download, whose file on disk must then read it.
class ZipArchive {
public:
    using Progress = std::function<void(std::uint64_t piece_bytes)>;
    using Cancelled = std::function<bool()>;

    enum class Zip64 { refused, read };
    ZipArchive(ByteRanges ranges, std::uint64_t size, std::uint64_t piece, Zip64 zip64 = Zip64::refused);
    virtual ~ZipArchive() = default;

    std::uint64_t size() const { return size_; }
    // By name; a later duplicate replaces an earlier one.
    const std::map<std::string, Entry>& entries() const { return entries_; }
    // The entries that are not directories.
    std::vector<Entry> files() const;

    // Extracts one member into `out`, checking its size and CRC-32. What was
    // written stays when a later check fails: callers write to a file they
    // throw away on failure. `progress` hears each piece's compressed length;
    // `cancelled` is asked before each piece.
    void read_into(const Entry& entry, std::ostream& out, const Progress& progress = {},
                   const Cancelled& cancelled = {}) const;
    void read_into(const std::string& name, std::ostream& out, const Progress& progress = {},
                   const Cancelled& cancelled = {}) const;

private:
    void read_central_directory();

    ByteRanges ranges_;
    std::uint64_t size_;
    std::uint64_t piece_;
    Zip64 zip64_;
    std::map<std::string, Entry> entries_;
};

// A zip file on disk, zip64 or not, read in pieces of `piece` bytes.
ZipArchive open_zip_file(const std::filesystem::path& path, std::uint64_t piece);

// A member name as text: UTF-8 when it is valid UTF-8, else code page 437,
// with every backslash turned into "/".
std::string decode_member_name(const std::string& raw);

}  // namespace quorrel
