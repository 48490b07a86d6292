#include "assets/pack.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "util/chacha20.h"
#include "util/errors.h"
#include "util/paths.h"

namespace fs = std::filesystem;

namespace quorrel {

namespace {

// sizeof counts the terminating NUL, hence the - 1. derive_pack_key repeats the test at run time
// for secrets passed in by a caller.
static_assert(sizeof(QUORREL_PACK_PERSONAL) - 1 <= 16, "the pack personalisation is at most 16 bytes");

// The static makes sodium_init run once, even with several threads. It returns 1 when the library
// was already set up, so only a negative result is a failure.
void ensure_sodium() {
    static const int ready = sodium_init();
    if (ready < 0) throw std::runtime_error("libsodium could not be initialised");
}

// Works on bytes and ignores the locale. The bytes of a multi-byte UTF-8 letter are never in the
// range A to Z, so they pass unchanged, and accented capitals stay distinct from their small
// forms.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The high half comes first: 0x3f gives "3f". Elements must be unsigned bytes, since they index
// the digit table.
template <class Range>
std::string to_hex(const Range& b) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (auto v : b) {
        out += digits[v >> 4];
        out += digits[v & 15];
    }
    return out;
}

// The text must have exactly two digits for each byte, in either case: "3f" gives 3 * 16 + 15 =
// 63. When it returns false, out may be partly filled and must not be used.
template <std::size_t N>
bool from_hex(const std::string& text, std::array<std::uint8_t, N>& out) {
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

// A path as an error names it: a hostile one may be a hundred kilobytes.
std::string shown_path(std::string_view path) {
    constexpr std::size_t SHOWN = 60;
    return path.size() <= SHOWN ? std::string(path) : std::string(path.substr(0, SHOWN)) + "...";
}

// Why a path cannot stand in a pack, or nothing when it can.
std::optional<std::string> path_problem(std::string_view path) {
    if (path.size() > Pack::MAX_PATH_BYTES)
        return "the path '" + shown_path(path) + "' is " + std::to_string(path.size()) +
               " bytes long; a packed path may be at most " + std::to_string(Pack::MAX_PATH_BYTES);
    const auto depth = static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
    if (depth > Pack::MAX_PATH_DEPTH)
        return "the path '" + shown_path(path) + "' lies " + std::to_string(depth) +
               " folders deep; a packed path may lie at most " + std::to_string(Pack::MAX_PATH_DEPTH);
    return std::nullopt;
}

// An unkeyed BLAKE2b hash of the plain bytes, so a file has to be decrypted before it can be
// compared. It relies on ensure_sodium having run, which derive_pack_key does first both when a
// Pack is opened and in write_pack.
std::array<std::uint8_t, Pack::DIGEST_BYTES> file_digest(std::span<const std::uint8_t> plain) {
    std::array<std::uint8_t, Pack::DIGEST_BYTES> out{};
    crypto_generichash(out.data(), out.size(), plain.data(), plain.size(), nullptr, 0);
    return out;
}

// Taken over the path as stored, before any folding of case, so writer and reader must hash the
// same spelling.
std::array<std::uint8_t, Pack::NAME_DIGEST_BYTES> name_digest(std::string_view path) {
    std::array<std::uint8_t, Pack::NAME_DIGEST_BYTES> out{};
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(path.data()),
                       path.size(), nullptr, 0);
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
    // "/data/" loses its last slash, while "/" has no relative part and keeps it.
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

// Never changed after it is published. The shared pointer keeps the pack alive for a reader that
// still holds a snapshot while another thread unmounts.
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

// Hashes the phrase with BLAKE2b, with the personalisation as a second input. Changing either one
// gives a different key, and packs written before no longer open.
Bytes derive_pack_key(const PackSecrets& secrets) {
    ensure_sodium();
    // Must come before the memcpy, which would otherwise write past the array.
    if (secrets.personal.size() > crypto_generichash_blake2b_PERSONALBYTES)
        throw std::invalid_argument("the pack personalisation must be at most 16 bytes");
    // Zeroed because the hash reads the full 16 bytes, however short the personalisation is.
    unsigned char personal[crypto_generichash_blake2b_PERSONALBYTES] = {};
    std::memcpy(personal, secrets.personal.data(), secrets.personal.size());
    Bytes key(chacha20::KEY_BYTES);
    crypto_generichash_blake2b_salt_personal(key.data(), key.size(),
                                             reinterpret_cast<const unsigned char*>(secrets.phrase.data()),
                                             secrets.phrase.size(), nullptr, 0, nullptr, personal);
    return key;
}

// A keyed hash of the text, so the same key and text give the same nonce each time. Within a pack
// the relative paths are unique, which is what gives each file its own nonce.
Bytes derive_nonce(const Bytes& key, std::string_view text) {
    ensure_sodium();
    Bytes nonce(chacha20::NONCE_BYTES);
    crypto_generichash(nonce.data(), nonce.size(), reinterpret_cast<const unsigned char*>(text.data()),
                       text.size(), key.data(), key.size());
    return nonce;
}

// Reads the decrypted table as it is parsed: entries go straight into the
// pack in the order written, without a JSON object that would look every
// key up linearly, and nesting is refused past what the layout allows.
class Pack::TableReader : public nlohmann::json_sax<nlohmann::json> {
public:
    TableReader(Pack& pack, std::uint64_t data_size) : pack_(pack), data_size_(data_size) {}

    std::size_t error_at() const { return error_at_; }

    // After a good parse: a pack whose entries carry digests carries them
    // all, or a flipped bit has hidden one.
    void finish() const {
        if (!seen_top_) pack_.fail("the table is not a JSON object");
        if (with_digest_ != 0 && with_digest_ < pack_.names_.size())
            pack_.fail("damaged: " + std::to_string(pack_.names_.size() - with_digest_) +
                       " table entries lack the digest the others have");
    }

    bool null() override { return scalar(Value::other); }
    bool boolean(bool) override { return scalar(Value::other); }
    // The parser reports negative integers here and the others through number_unsigned, so a
    // negative offset or size is refused as Value::other.
    bool number_integer(number_integer_t) override { return scalar(Value::other); }
    bool number_unsigned(number_unsigned_t v) override {
        if (depth_ == 2) values_.push_back({Value::whole, v, {}});
        return scalar(Value::whole);
    }
    bool number_float(number_float_t, const string_t&) override { return scalar(Value::other); }
    bool string(string_t& v) override {
        if (depth_ == 2) values_.push_back({Value::text, 0, v});
        // At depth 3 this is a value of the extras object, stored under the name that key() has
        // just remembered. Values that are not text are let through without being stored, and
        // add() then finds the digest missing.
        if (depth_ == 3) extras_[extra_key_] = v;
        return scalar(Value::text);
    }
    bool binary(binary_t&) override { return scalar(Value::other); }

    bool start_object(std::size_t) override {
        if (depth_ == 0) {
            seen_top_ = true;
        } else if (depth_ == 2 && values_.size() == 3) {
            values_.push_back({Value::extras, 0, {}});
            extras_.clear();
        } else {
            not_an_entry();
        }
        ++depth_;
        return true;
    }
    bool key(string_t& k) override {
        if (depth_ == 1) {
            if (auto problem = path_problem(k)) pack_.fail(*problem);
            path_ = k;
        }
        if (depth_ == 3) extra_key_ = k;
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0) pack_.fail("the table is not a JSON object");
        if (depth_ != 1) not_an_entry();
        values_.clear();
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        add();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception&) override {
        error_at_ = position;
        return false;
    }

private:
    enum class Value { whole, text, extras, other };
    struct Element {
        Value kind;
        std::uint64_t whole;
        std::string text;
    };

    // Returns true to let the parse go on, or throws through the pack. The table itself must not
    // be a scalar, nor may an entry, and inside an entry only whole numbers and text are accepted.
    bool scalar(Value kind) {
        if (depth_ == 0) pack_.fail("the table is not a JSON object");
        if (depth_ == 1) not_an_entry();
        if (depth_ == 2 && kind == Value::other) not_an_entry();
        return true;
    }

    [[noreturn]] void not_an_entry() const {
        pack_.fail("the table entry '" + path_ + "' is not [offset, size, nonce]");
    }

    // Turns the collected elements into an Entry once its array has closed: offset, size and
    // nonce, with an optional fourth element for the digests. Nothing reaches the pack before all
    // checks have passed.
    void add() {
        if (values_.size() < 3 || values_.size() > 4 || values_[0].kind != Value::whole ||
            values_[1].kind != Value::whole || values_[2].kind != Value::text)
            not_an_entry();
        Entry e;
        e.offset = values_[0].whole;
        e.size = values_[1].whole;
        if (!from_hex(values_[2].text, e.nonce))
            pack_.fail("the table entry '" + path_ + "' has a nonce that is not 24 hexadecimal digits");
        // Written as a subtraction because offset + size could wrap around. With 100 bytes of
        // data, offset 90 and size 20, the test is 20 > 10 and the entry is refused. The first
        // comparison keeps the subtraction from going below zero.
        if (e.offset > data_size_ || e.size > data_size_ - e.offset)
            pack_.fail("the table entry '" + path_ + "' (offset " + std::to_string(e.offset) + ", size " +
                       std::to_string(e.size) + ") lies outside the data area (" +
                       std::to_string(data_size_) + " bytes)");
        if (values_.size() == 4) {
            // Catches a path whose own text was damaged, which would otherwise be listed under a
            // wrong name.
            check_name();
            e.digest.emplace();
            if (!from_hex(extras_["blake2b"], *e.digest)) damaged();
            ++with_digest_;
        }
        pack_.add_entry(path_, e);
    }

    void check_name() {
        std::array<std::uint8_t, NAME_DIGEST_BYTES> stored{};
        if (!from_hex(extras_["name_blake2b"], stored) || stored != name_digest(path_)) damaged();
    }

    [[noreturn]] void damaged() const { pack_.fail("the table entry '" + path_ + "' is damaged"); }

    Pack& pack_;
    const std::uint64_t data_size_;
    // 0 outside the table, 1 among its paths, 2 inside an entry's array, 3 inside the extras
    // object. For {"a": [0, 5, "..", {..}]} it goes 1, 2, 3 and back to 0.
    std::size_t depth_ = 0;
    bool seen_top_ = false;
    std::string path_;
    std::vector<Element> values_;
    std::map<std::string, std::string, std::less<>> extras_;
    std::string extra_key_;
    std::size_t error_at_ = 0;
    std::size_t with_digest_ = 0;
};

// ---- Reading ----

Pack::Pack(Bytes bytes, std::string label, const PackSecrets& secrets)
    : Pack(std::make_shared<const Bytes>(std::move(bytes)), {}, std::move(label), secrets) {}

// Copies nothing: the memory must stay valid for as long as the pack is in use.
Pack Pack::over(std::span<const std::uint8_t> memory, std::string label, const PackSecrets& secrets) {
    return Pack(nullptr, memory, std::move(label), secrets);
}

Pack::Pack(std::shared_ptr<const Bytes> owned, std::span<const std::uint8_t> bytes, std::string label,
           const PackSecrets& secrets)
    : owned_(std::move(owned)),
      bytes_(owned_ ? std::span<const std::uint8_t>(*owned_) : bytes),
      label_(std::move(label)),
      key_(derive_pack_key(secrets)) {
    // Runs last because it needs bytes_, label_ and key_. When the pack owns its bytes, the span
    // points into a vector held by shared pointer, so moving the Pack does not disturb it.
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
    data_start_ = HEADER_BYTES + table_size;
    TableReader reader(*this, total - data_start_);
    bool parsed = false;
    try {
        parsed = nlohmann::json::sax_parse(plain.begin(), plain.end(), &reader);
    } catch (const nlohmann::json::exception&) {
        // Only the reader's own DataErrors carry a message worth passing on.
    }
    // The decrypted text is noise when the key is wrong: it stays out of the message.
    if (!parsed)
        fail("the table does not decrypt to JSON (damaged, or written with another key; error at byte " +
             std::to_string(reader.error_at()) + ")");
    reader.finish();
}

void Pack::add_entry(const std::string& path, const Entry& e) {
    // Our writer names each path once; a second entry leaves in doubt which
    // bytes the path stands for.
    if (!table_.emplace(path, e).second) fail("the table names '" + shown_path(path) + "' twice");
    names_.push_back(path);
    // Of two paths that differ only in case, the later one wins.
    lower_index_.insert_or_assign(ascii_lower(path), path);
}

// Looks up the stored spelling first and then the entry. The index holds only paths that are also
// in table_, so at() does not throw. The pointer leads into table_ and lives as long as the pack.
const Pack::Entry* Pack::find(std::string_view path) const {
    auto stored = lower_index_.find(ascii_lower(path));
    if (stored == lower_index_.end()) return nullptr;
    return &table_.at(stored->second);
}

bool Pack::has(std::string_view path) const { return find(path) != nullptr; }

bool Pack::is_dir(std::string_view path) const {
    if (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path.empty()) return true;
    // A folder is there when a stored path begins with it and a '/'; the
    // first such path sorts right after that prefix.
    const std::string folder = ascii_lower(path) + '/';
    const auto after = lower_index_.lower_bound(folder);
    return after != lower_index_.end() && after->first.starts_with(folder);
}

Bytes Pack::read(std::string_view path) const {
    const Entry* e = find(path);
    if (!e) throw FileNotFound("No such file in " + label_ + ": '" + std::string(path) + "'");
    Bytes out(e->size);
    // The range was checked against the data area when the table was read, so the subspan stays
    // inside the pack.
    chacha20::crypt_into(key_, e->nonce, bytes_.subspan(data_start_ + e->offset, e->size), out.data());
    // Entries without a digest are returned unchecked.
    if (e->digest && file_digest(out) != *e->digest) fail("'" + std::string(path) + "' is damaged");
    return out;
}

// ---- The mount ----

void mount(std::shared_ptr<const Pack> pack, const std::string& root) {
    if (!pack) {
        current_mount.store(nullptr);
        return;
    }
    std::string normal = normal_form(root);
    // Thrown before the store, so a bad root leaves the earlier mount in place.
    if (normal.empty()) throw std::invalid_argument("cannot mount the data pack at '" + root + "'");
    current_mount.store(std::make_shared<const Mount>(Mount{std::move(pack), compare_form(normal)}));
}

void unmount() { mount(nullptr, {}); }

bool mounted() { return current_mount.load() != nullptr; }

std::optional<PackedPath> map_to_pack(const std::string& path) {
    // Loaded once for the whole call, so that the root and the pack belong to the same mount even
    // if it changes meanwhile.
    std::shared_ptr<const Mount> m = current_mount.load();
    if (!m) return std::nullopt;
    const std::string normal = normal_form(path);
    if (normal.empty()) return std::nullopt;
    const std::string key = compare_form(normal);
    // The root itself maps to the empty name, which is_dir accepts as a folder.
    if (key == m->root_key) return PackedPath{m->pack, ""};

    std::string prefix = m->root_key;
    // Without the separator, root "/game/data" would also claim "/game/database/x". A root such as
    // "/" already ends in one.
    if (prefix.back() != '/' && prefix.back() != fs::path::preferred_separator)
        prefix += fs::path::preferred_separator;
    if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) return std::nullopt;

    // Cut from the unfolded text so that the caller's spelling survives; this works because
    // folding keeps the length. With root "/game/data", the path "/game/data/maps/../a.json" gives
    // "a.json".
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
                pack = std::make_shared<const Pack>(read_disk_file(candidate.string(), Pack::MAX_BYTES),
                                                    candidate.string());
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
        // This folder need not exist on disk: it serves as the root under which the pack's files
        // appear. When no pack is found, the function falls through to the platform's own bundle
        // folder.
        const fs::path gamedata = platform.resource_root() / "gamedata";
        const PackSearch where{
            platform.name() == "windows" ? embedded_pack_resource() : std::span<const std::uint8_t>{},
            platform.inputs().executable_dir};
        if (auto_mount(gamedata.string(), where)) return gamedata;
    }
    return platform.game_bundle();
}

#ifndef _WIN32
// An empty span makes auto_mount look for a pack file instead.
std::span<const std::uint8_t> embedded_pack_resource() { return {}; }
#endif

// ---- Writing ----

std::size_t write_pack(const fs::path& source, const fs::path& output, const PackSecrets& secrets) {
    const fs::path src = fs::absolute(source).lexically_normal();
    if (!fs::is_directory(src)) throw DataError("'" + source.string() + "' is not a folder");
    const fs::path out = fs::absolute(output).lexically_normal();
    const fs::path part = out.string() + ".part";
    // The pack goes into place by renaming, which would put a plain file
    // where a link, a FIFO or a device stood; the file beside it is written
    // through, so a link there would be followed.
    for (const fs::path& target : {out, part}) {
        std::error_code ec;
        const fs::file_type type = fs::symlink_status(target, ec).type();
        if (type != fs::file_type::not_found && type != fs::file_type::regular && type != fs::file_type::none)
            throw DataError("will not write '" + target.string() + "': it is " + kind_of(type) +
                            ", not a plain file");
    }

    // Every file under the source, by its '/'-separated relative path. A pack
    // being written into its own source folder is not packed into itself.
    std::vector<std::pair<std::string, fs::path>> files;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const fs::path path = entry.path().lexically_normal();
        if (path == out || path == part) continue;
        std::string relative = path.lexically_relative(src).generic_string();
        if (auto problem = path_problem(relative))
            throw DataError("cannot pack '" + source.string() + "': " + *problem);
        files.emplace_back(std::move(relative), path);
    }
    std::sort(files.begin(), files.end());

    const Bytes key = derive_pack_key(secrets);
    nlohmann::json table = nlohmann::json::object();  // keys sort by code point, as UTF-8 bytes do
    std::vector<std::uint64_t> sizes;
    std::vector<Bytes> nonces;
    std::uint64_t offset = 0;
    std::vector<std::array<std::uint8_t, Pack::DIGEST_BYTES>> digests;
    for (const auto& [relative, path] : files) {
        const Bytes plain = read_disk_file(path.string());
        const std::uint64_t size = plain.size();
        nonces.push_back(derive_nonce(key, relative));
        sizes.push_back(size);
        digests.push_back(file_digest(plain));
        const nlohmann::json check = {{"blake2b", to_hex(digests.back())},
                                      {"name_blake2b", to_hex(name_digest(relative))}};
        table[relative] = nlohmann::json::array({offset, size, to_hex(nonces.back()), check});
        offset += size;
    }
    std::string text;
    try {
        text = table.dump(-1, ' ', true);
    } catch (const nlohmann::json::exception&) {
        throw DataError("cannot pack '" + source.string() + "': a file name is not valid UTF-8");
    }
    if (text.size() > 0xFFFFFFFFu) throw DataError("cannot pack '" + source.string() + "': too many files");
    if (text.size() > Pack::MAX_BYTES - Pack::HEADER_BYTES ||
        offset > Pack::MAX_BYTES - Pack::HEADER_BYTES - text.size())
        throw DataError("cannot pack '" + source.string() + "': its files hold " +
                        std::to_string(offset >> 20) + " MiB, more than the " +
                        std::to_string(Pack::MAX_BYTES >> 20) + " MiB a pack may hold");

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
            buffer = read_disk_file(files[i].second.string());
            // The table already promised these bytes.
            if (buffer.size() != sizes[i] || file_digest(buffer) != digests[i])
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
