#include "assets/pack.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "util/chacha20.h"
#include "util/errors.h"
#include "util/paths.h"

namespace fs = std::filesystem;

namespace quorrel {

namespace {

static_assert(sizeof(QUORREL_PACK_PERSONAL) - 1 <= 16, "the pack personalisation is at most 16 bytes");

void ensure_sodium() {
    static const int ready = sodium_init();
    if (ready < 0) throw std::runtime_error("libsodium could not be initialised");
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string to_hex(const Bytes& b) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto v : b) {
        out += digits[v >> 4];
        out += digits[v & 15];
    }
    return out;
}

bool from_hex(const std::string& text, std::array<std::uint8_t, 12>& out) {
    if (text.size() != out.size() * 2) return false;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < out.size(); ++i) {
        int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return true;
}

Bytes read_whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw DataError("cannot open '" + path.string() + "'");
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    Bytes out(size > 0 ? static_cast<std::size_t>(size) : 0);
    if (!out.empty()) in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!in || in.gcount() != static_cast<std::streamsize>(out.size()))
        throw DataError("cannot read '" + path.string() + "'");
    return out;
}

// A path made absolute and lexically normal, without a trailing separator;
// empty when it cannot be made absolute.
std::string normal_form(const std::string& path) {
    if (path.empty()) return {};
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(path), ec);
    if (ec) return {};
    p = p.lexically_normal();
    std::string s = p.string();
    if (p.has_relative_path() && !s.empty() && (s.back() == '/' || s.back() == fs::path::preferred_separator))
        s.pop_back();
    return s;
}

// Paths are compared the way the platform compares them. Only ASCII letters
// are folded, which keeps the compared text the same length as the original.
std::string compare_form(const std::string& normal) {
#ifdef _WIN32
    return ascii_lower(normal);
#else
    return normal;
#endif
}

struct Mount {
    std::shared_ptr<const Pack> pack;
    std::string root_key;  // compare form of the absolute root
};

// Set once on the main thread before any reader runs; readers take a
// snapshot, so a reader on another thread never sees a half-made mount.
std::atomic<std::shared_ptr<const Mount>> current_mount;

}  // namespace

// ---- Keys ----

const PackSecrets& built_in_secrets() {
    static const PackSecrets secrets{QUORREL_PACK_PHRASE, QUORREL_PACK_PERSONAL, QUORREL_PACK_TABLE_LABEL};
    return secrets;
}

Bytes derive_pack_key(const PackSecrets& secrets) {
    ensure_sodium();
    if (secrets.personal.size() > crypto_generichash_blake2b_PERSONALBYTES)
        throw std::invalid_argument("the pack personalisation must be at most 16 bytes");
    unsigned char personal[crypto_generichash_blake2b_PERSONALBYTES] = {};
    std::memcpy(personal, secrets.personal.data(), secrets.personal.size());
    Bytes key(chacha20::KEY_BYTES);
    crypto_generichash_blake2b_salt_personal(key.data(), key.size(),
                                             reinterpret_cast<const unsigned char*>(secrets.phrase.data()),
                                             secrets.phrase.size(), nullptr, 0, nullptr, personal);
    return key;
}

Bytes derive_nonce(const Bytes& key, std::string_view text) {
    ensure_sodium();
    Bytes nonce(chacha20::NONCE_BYTES);
    crypto_generichash(nonce.data(), nonce.size(), reinterpret_cast<const unsigned char*>(text.data()),
                       text.size(), key.data(), key.size());
    return nonce;
}

// ---- Reading ----

Pack::Pack(Bytes bytes, std::string label, const PackSecrets& secrets)
    : Pack(std::make_shared<const Bytes>(std::move(bytes)), {}, std::move(label), secrets) {}

Pack Pack::over(std::span<const std::uint8_t> memory, std::string label, const PackSecrets& secrets) {
    return Pack(nullptr, memory, std::move(label), secrets);
}

Pack::Pack(std::shared_ptr<const Bytes> owned, std::span<const std::uint8_t> bytes, std::string label,
           const PackSecrets& secrets)
    : owned_(std::move(owned)),
      bytes_(owned_ ? std::span<const std::uint8_t>(*owned_) : bytes),
      label_(std::move(label)),
      key_(derive_pack_key(secrets)) {
    load_table();
}

void Pack::fail(const std::string& what) const {
    throw DataError(label_.empty() ? what : label_ + ": " + what);
}

void Pack::load_table() {
    const std::uint64_t total = bytes_.size();
    if (total < MAGIC.size() || std::memcmp(bytes_.data(), MAGIC.data(), MAGIC.size()) != 0)
        fail("not a game data pack");
    if (total < HEADER_BYTES)
        fail("truncated: the header needs " + std::to_string(HEADER_BYTES) + " bytes but the pack has " +
             std::to_string(total));

    const std::uint8_t* p = bytes_.data();
    const std::uint64_t table_size = std::uint64_t{p[8]} | std::uint64_t{p[9]} << 8 |
                                     std::uint64_t{p[10]} << 16 | std::uint64_t{p[11]} << 24;
    if (table_size > total - HEADER_BYTES)
        fail("truncated: the table size (" + std::to_string(table_size) + " bytes) runs past the end (" +
             std::to_string(total - HEADER_BYTES) + " bytes follow the header)");

    const Bytes plain = chacha20::crypt(key_, bytes_.subspan(12, chacha20::NONCE_BYTES),
                                        bytes_.subspan(HEADER_BYTES, table_size));
    // The table's order matters (a later path differing only in case wins),
    // so the object keeps the order it was written in.
    nlohmann::ordered_json table;
    try {
        table = nlohmann::ordered_json::parse(plain.begin(), plain.end());
    } catch (const nlohmann::json::parse_error& e) {
        // The decrypted text is noise when the key is wrong: it stays out of the message.
        fail("the table does not decrypt to JSON (damaged, or written with another key; error at byte " +
             std::to_string(e.byte) + ")");
    }
    if (!table.is_object()) fail("the table is not a JSON object");

    data_start_ = HEADER_BYTES + table_size;
    const std::uint64_t data_size = total - data_start_;
    folders_.insert("");
    for (const auto& [path, value] : table.items()) {
        Entry e;
        if (!value.is_array() || value.size() != 3 || !value[0].is_number_unsigned() ||
            !value[1].is_number_unsigned() || !value[2].is_string())
            fail("the table entry '" + path + "' is not [offset, size, nonce]");
        e.offset = value[0].get<std::uint64_t>();
        e.size = value[1].get<std::uint64_t>();
        if (!from_hex(value[2].get<std::string>(), e.nonce))
            fail("the table entry '" + path + "' has a nonce that is not 24 hexadecimal digits");
        if (e.offset > data_size || e.size > data_size - e.offset)
            fail("the table entry '" + path + "' (offset " + std::to_string(e.offset) + ", size " +
                 std::to_string(e.size) + ") lies outside the data area (" + std::to_string(data_size) +
                 " bytes)");

        names_.push_back(path);
        table_[path] = e;
        const std::string lower = ascii_lower(path);
        lower_index_[lower] = path;
        for (std::size_t slash = lower.find('/'); slash != std::string::npos;
             slash = lower.find('/', slash + 1))
            folders_.insert(lower.substr(0, slash));
    }
}

const Pack::Entry* Pack::find(std::string_view path) const {
    auto stored = lower_index_.find(ascii_lower(path));
    if (stored == lower_index_.end()) return nullptr;
    return &table_.at(stored->second);
}

bool Pack::has(std::string_view path) const { return find(path) != nullptr; }

bool Pack::is_dir(std::string_view path) const {
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    return folders_.count(ascii_lower(path)) > 0;
}

Bytes Pack::read(std::string_view path) const {
    const Entry* e = find(path);
    if (!e) throw FileNotFound("No such file in " + label_ + ": '" + std::string(path) + "'");
    Bytes out(e->size);
    chacha20::crypt_into(key_, e->nonce, bytes_.subspan(data_start_ + e->offset, e->size), out.data());
    return out;
}

// ---- The mount ----

void mount(std::shared_ptr<const Pack> pack, const std::string& root) {
    if (!pack) {
        current_mount.store(nullptr);
        return;
    }
    std::string normal = normal_form(root);
    if (normal.empty()) throw std::invalid_argument("cannot mount the data pack at '" + root + "'");
    current_mount.store(std::make_shared<const Mount>(Mount{std::move(pack), compare_form(normal)}));
}

void unmount() { mount(nullptr, {}); }

bool mounted() { return current_mount.load() != nullptr; }

std::optional<PackedPath> map_to_pack(const std::string& path) {
    std::shared_ptr<const Mount> m = current_mount.load();
    if (!m) return std::nullopt;
    const std::string normal = normal_form(path);
    if (normal.empty()) return std::nullopt;
    const std::string key = compare_form(normal);
    if (key == m->root_key) return PackedPath{m->pack, ""};

    std::string prefix = m->root_key;
    if (prefix.back() != '/' && prefix.back() != fs::path::preferred_separator)
        prefix += fs::path::preferred_separator;
    if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) return std::nullopt;

    std::string relative = normal.substr(prefix.size());
    std::replace(relative.begin(), relative.end(), static_cast<char>(fs::path::preferred_separator), '/');
    return PackedPath{m->pack, std::move(relative)};
}

bool auto_mount(const std::string& root, const PackSearch& where) {
    if (mounted()) return true;
    std::shared_ptr<const Pack> pack;
    if (!where.resource.empty()) {
        pack = std::make_shared<const Pack>(Pack::over(where.resource, "the game's embedded data pack"));
    } else {
        const std::string normal = normal_form(root);
        std::vector<fs::path> folders;
        if (!normal.empty()) folders.push_back(fs::path(normal).parent_path());
        if (!where.executable_dir.empty()) folders.push_back(where.executable_dir);
        for (const fs::path& folder : folders) {
            const fs::path candidate = folder / Pack::FILE_NAME;
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec)) {
                pack = std::make_shared<const Pack>(read_whole_file(candidate), candidate.string());
                break;
            }
        }
    }
    if (!pack) return false;
    mount(std::move(pack), root);
    return true;
}

bool auto_mount(const std::string& root) {
    // Only the packaged game carries its data as a resource.
    PackSearch where{FROZEN ? embedded_pack_resource() : std::span<const std::uint8_t>{}, executable_dir()};
    return auto_mount(root, where);
}

std::filesystem::path mount_game_bundle(const Platform& platform) {
    if (platform.frozen()) {
        const fs::path gamedata = platform.resource_root() / "gamedata";
        const PackSearch where{
            platform.name() == "windows" ? embedded_pack_resource() : std::span<const std::uint8_t>{},
            platform.inputs().executable_dir};
        if (auto_mount(gamedata.string(), where)) return gamedata;
    }
    return platform.game_bundle();
}

#ifndef _WIN32
std::span<const std::uint8_t> embedded_pack_resource() { return {}; }
#endif

// ---- Writing ----

std::size_t write_pack(const fs::path& source, const fs::path& output, const PackSecrets& secrets) {
    const fs::path src = fs::absolute(source).lexically_normal();
    if (!fs::is_directory(src)) throw DataError("'" + source.string() + "' is not a folder");
    const fs::path out = fs::absolute(output).lexically_normal();
    const fs::path part = out.string() + ".part";

    // Every file under the source, by its '/'-separated relative path. A pack
    // being written into its own source folder is not packed into itself.
    std::vector<std::pair<std::string, fs::path>> files;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const fs::path path = entry.path().lexically_normal();
        if (path == out || path == part) continue;
        files.emplace_back(path.lexically_relative(src).generic_string(), path);
    }
    std::sort(files.begin(), files.end());

    const Bytes key = derive_pack_key(secrets);
    nlohmann::json table = nlohmann::json::object();  // keys sort by code point, as UTF-8 bytes do
    std::vector<std::uint64_t> sizes;
    std::vector<Bytes> nonces;
    std::uint64_t offset = 0;
    for (const auto& [relative, path] : files) {
        const std::uint64_t size = fs::file_size(path);
        nonces.push_back(derive_nonce(key, relative));
        sizes.push_back(size);
        table[relative] = nlohmann::json::array({offset, size, to_hex(nonces.back())});
        offset += size;
    }
    std::string text;
    try {
        text = table.dump(-1, ' ', true);
    } catch (const nlohmann::json::exception&) {
        throw DataError("cannot pack '" + source.string() + "': a file name is not valid UTF-8");
    }
    if (text.size() > 0xFFFFFFFFu) throw DataError("cannot pack '" + source.string() + "': too many files");

    const Bytes table_nonce = derive_nonce(key, secrets.table_label);
    const Bytes table_bytes = chacha20::crypt(
        key, table_nonce, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));

    try {
        std::ofstream file(part, std::ios::binary | std::ios::trunc);
        if (!file) throw DataError("cannot write '" + output.string() + "'");
        auto put = [&](const void* data, std::size_t n) {
            file.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
        };
        const auto t = static_cast<std::uint32_t>(text.size());
        const std::uint8_t size_le[4] = {static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(t >> 8),
                                         static_cast<std::uint8_t>(t >> 16),
                                         static_cast<std::uint8_t>(t >> 24)};
        put(Pack::MAGIC.data(), Pack::MAGIC.size());
        put(size_le, sizeof size_le);
        put(table_nonce.data(), table_nonce.size());
        put(table_bytes.data(), table_bytes.size());

        Bytes buffer;
        for (std::size_t i = 0; i < files.size(); ++i) {
            buffer = read_whole_file(files[i].second);
            // The table already promised this size.
            if (buffer.size() != sizes[i])
                throw DataError("'" + files[i].second.string() + "' changed while it was being packed");
            chacha20::crypt_into(key, nonces[i], buffer, buffer.data());
            put(buffer.data(), buffer.size());
        }
        file.close();
        if (!file) throw DataError("cannot write '" + output.string() + "'");
        fs::rename(part, out);
    } catch (...) {
        std::error_code ec;
        fs::remove(part, ec);
        throw;
    }
    return files.size();
}

}  // namespace quorrel
