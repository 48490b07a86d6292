#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace quorrel {

using Bytes = std::vector<std::uint8_t>;

// Every reader of game data goes through these, so the same code reads a
// plain folder or the mounted data pack. Paths are written as the caller
// would write a disk path; paths under the mount root come from the pack.

enum class Utf8Errors { strict, replace };

Bytes read_bytes(const std::string& path);

// No one file of game data comes near this; a larger one is refused before
// it is read, as is anything that is not a plain file (a FIFO would block
// the reader, a device such as /dev/zero never ends).
constexpr std::uint64_t MAX_DATA_FILE_BYTES = std::uint64_t{1} << 30;
// A plain file on disk, whole, when it holds at most `max_bytes`; a DataError
// naming the path otherwise, FileNotFound when there is nothing there.
Bytes read_disk_file(const std::string& path, std::uint64_t max_bytes = MAX_DATA_FILE_BYTES);
// "a FIFO", "a symbolic link", "a device"...: for sentences that refuse one.
const char* kind_of(std::filesystem::file_type type);
// Strict decoding fails with a DataError naming the path; replacing turns
// every invalid sequence into U+FFFD.
std::string read_text(const std::string& path, Utf8Errors errors = Utf8Errors::strict);
// The same decoding for bytes already in hand; `name` goes into the error.
// Each maximal invalid subpart becomes one U+FFFD (the Unicode practice).
std::string decode_utf8(const Bytes& bytes, Utf8Errors errors, const std::string& name);
// A file or a folder.
bool exists(const std::string& path);
bool isfile(const std::string& path);
// Every file directly in the pattern's folder whose name matches its last
// component (`*`, `?`, `[...]`), sorted. In the pack names match without
// regard to case and come back as stored.
std::vector<std::string> glob(const std::string& pattern);

// What the decoder opens: a disk path, or the decrypted bytes of a packed file.
struct BinarySource {
    std::string path;                     // always set, for error messages
    std::shared_ptr<const Bytes> memory;  // set for a packed file
    bool in_memory() const { return memory != nullptr; }
};
BinarySource open_binary(const std::string& path);

}  // namespace quorrel
