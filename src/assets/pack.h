#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assets/data_layer.h"
#include "util/paths.h"

namespace quorrel {

// The game's data ships as one encrypted pack so that its sounds and levels
// cannot be browsed or copied out of the installation folder.
//
// Layout (little-endian): the magic "QLPACK_1"; the table's size T (u32); the
// table's 12-byte nonce; the encrypted table (JSON: path -> [offset, size,
// nonce hex]); then the data area, every file's encrypted bytes in table order.
// Each item is ChaCha20-encrypted from counter 1 with its own nonce.
//
// The cipher alone lets a flipped bit through unnoticed, so our writer adds a
// fourth element to every entry: {"blake2b": digest of the file's plain
// bytes, "name_blake2b": digest of its path}, both hexadecimal. Readers that
// take only the first three elements are not disturbed; ours checks the path
// digests when it opens the pack and a file's digest on every read. Packs
// without digests still read, unchecked.

// The texts the pack key and the table nonce come from. The built-in values
// are build settings, so a studio can ship packs only its own build reads;
// the tool that writes a pack and the game that reads it must agree.
struct PackSecrets {
    std::string phrase;
    std::string personal;  // BLAKE2b personalisation, at most 16 bytes
    std::string table_label;
};
const PackSecrets& built_in_secrets();

// The 32-byte pack key: unkeyed BLAKE2b of the phrase, personalised.
Bytes derive_pack_key(const PackSecrets& secrets);
// A 12-byte nonce: BLAKE2b of `text` keyed with the pack key.
Bytes derive_nonce(const Bytes& key, std::string_view text);

class Pack {
public:
    static constexpr std::string_view MAGIC = "QLPACK_1";
    static constexpr const char* RESOURCE_TYPE = "QLPACK";
    static constexpr const char* RESOURCE_NAME = "GAMEDATA";
    static constexpr const char* FILE_NAME = GAME_PACK_NAME;
    static constexpr std::size_t HEADER_BYTES = 24;

    // A packed path longer or deeper than this is refused, by the reader and
    // the writer alike: no game data needs one, and every path must fit the
    // paths the platforms open once the data is a loose folder again.
    static constexpr std::size_t MAX_PATH_BYTES = 1024;
    // The game reads a pack file whole (and Windows maps one inside the
    // program's image, which stays below 4 GiB): larger ones are refused.
    static constexpr std::uint64_t MAX_BYTES = std::uint64_t{3} << 30;
    static constexpr std::size_t MAX_PATH_DEPTH = 64;  // folders above the file

    static constexpr std::size_t DIGEST_BYTES = 32;
    static constexpr std::size_t NAME_DIGEST_BYTES = 16;

    // Takes the whole pack. `label` names the pack in every error (its file
    // path, say). Fails with a DataError for anything that is not a good pack:
    // wrong magic, truncation, a table that does not decrypt to JSON, an
    // entry that lies outside the data area, or a path whose digest does not
    // match ("damaged"), a path named twice, or a path past the limits above.
    // Opening takes time and memory linear in the size of the table.
    explicit Pack(Bytes bytes, std::string label = "", const PackSecrets& secrets = built_in_secrets());

    // A pack over memory that outlives it (the executable's own resource, as
    // the system maps it): nothing is copied.
    static Pack over(std::span<const std::uint8_t> memory, std::string label,
                     const PackSecrets& secrets = built_in_secrets());

    std::size_t count() const { return names_.size(); }
    // The stored paths, in table order.
    const std::vector<std::string>& names() const { return names_; }
    const std::string& label() const { return label_; }

    // Lookups ignore letter case; is_dir ignores a trailing '/' and takes ""
    // as the root.
    bool has(std::string_view path) const;
    bool is_dir(std::string_view path) const;

    // The decrypted bytes: one slice of the pack and one decryption, nothing
    // cached. A path the pack does not hold gives FileNotFound; bytes that do
    // not match the file's digest give a DataError "'<path>' is damaged".
    Bytes read(std::string_view path) const;

private:
    struct Entry {
        std::uint64_t offset = 0;
        std::uint64_t size = 0;
        std::array<std::uint8_t, 12> nonce{};
        std::optional<std::array<std::uint8_t, DIGEST_BYTES>> digest;
    };
    class TableReader;

    Pack(std::shared_ptr<const Bytes> owned, std::span<const std::uint8_t> bytes, std::string label,
         const PackSecrets& secrets);
    [[noreturn]] void fail(const std::string& what) const;
    void load_table();
    void add_entry(const std::string& path, const Entry& e);
    const Entry* find(std::string_view path) const;

    std::shared_ptr<const Bytes> owned_;  // empty when the memory belongs to someone else
    std::span<const std::uint8_t> bytes_;
    std::string label_;
    Bytes key_;
    std::uint64_t data_start_ = 0;
    std::vector<std::string> names_;
    std::unordered_map<std::string, Entry> table_;
    // Lower-cased path -> stored path, in order, so that a folder is found
    // as the prefix of the paths after it without keeping every folder of
    // every path (which grows with the square of a deep path's length).
    std::map<std::string, std::string, std::less<>> lower_index_;
};

// ---- The mount: at most one pack, serving every path under its root ----

// Serve paths under `root` from `pack`; a null pack unmounts.
void mount(std::shared_ptr<const Pack> pack, const std::string& root);
void unmount();
bool mounted();

// Where a data-layer path lands: in the mounted pack (with its path relative
// to the root, in the caller's case) or, when absent, on disk.
struct PackedPath {
    std::shared_ptr<const Pack> pack;
    std::string relative;
};
std::optional<PackedPath> map_to_pack(const std::string& path);

// Where auto_mount looks for a pack besides the folder that contains the root.
struct PackSearch {
    std::span<const std::uint8_t> resource;  // the executable's embedded pack, or empty
    std::filesystem::path executable_dir;
};

// Finds the pack and mounts it at `root`: the executable's own resource,
// else gamedata.pak in the folder containing `root`, else beside the
// executable. False when there is none (the caller then reads a plain
// folder); true at once when a pack is already mounted. A file that is not a
// pack fails with "not a game data pack".
bool auto_mount(const std::string& root, const PackSearch& where);
// As above, for the running executable.
bool auto_mount(const std::string& root);

// The folder the game reads its data from. The built game first mounts its
// pack there (see auto_mount); a development tree reads its plain folder,
// pack or no pack.
std::filesystem::path mount_game_bundle(const Platform& platform = this_platform());

// The pack the running Windows executable carries as a resource (type QLPACK,
// name GAMEDATA), in the memory the system mapped it to; empty elsewhere.
std::span<const std::uint8_t> embedded_pack_resource();

// Packs every file under `source` into `output` (written whole, then moved
// into place) and returns the number of files.
std::size_t write_pack(const std::filesystem::path& source, const std::filesystem::path& output,
                       const PackSecrets& secrets = built_in_secrets());

}  // namespace quorrel
