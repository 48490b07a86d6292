/*
 * Resolves game data paths against the mounted pack first and the disk second. Each lookup by path
 * asks map_to_pack, and once that claims a path the pack alone answers: a file missing there is
 * not sought on disk. Text takes the route read_text, read_bytes, decode_utf8, and read_bytes
 * hands paths outside the pack to read_disk_file, which never consults the pack itself. Missing
 * files surface as FileNotFound and refused content as DataError, while exists and isfile turn
 * file system errors into false.
 */
#include "assets/data_layer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "assets/pack.h"
#include "util/errors.h"
#include "util/wildcard.h"

namespace fs = std::filesystem;

namespace quorrel {

namespace {

[[noreturn]] void not_found(const std::string& path) {
    throw FileNotFound("No such file or directory: '" + path + "'");
}

// Changes ASCII letters only, so the length stays the same and UTF-8 sequences pass through whole.
// glob relies on that when it cuts a stored name at an offset measured on its lowered copy.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Whole MiB are rounded down: 1572864 gives "1 MiB", while 1048575 is still given in bytes.
std::string byte_count(std::uint64_t n) {
    return n >= (std::uint64_t{1} << 20) ? std::to_string(n >> 20) + " MiB" : std::to_string(n) + " bytes";
}

}  // namespace

// The symbolic link case arises only for a type taken without following links, as
// fs::symlink_status does; unknown or unreadable types fall to the default.
const char* kind_of(fs::file_type type) {
    switch (type) {
        case fs::file_type::fifo:
            return "a FIFO";
        case fs::file_type::socket:
            return "a socket";
        case fs::file_type::character:
        case fs::file_type::block:
            return "a device";
        case fs::file_type::symlink:
            return "a symbolic link";
        case fs::file_type::directory:
            return "a folder";
        case fs::file_type::regular:
            return "a plain file";
        default:
            return "not a plain file";
    }
}

Bytes read_disk_file(const std::string& path, std::uint64_t max_bytes) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // A folder counts as missing, so it raises FileNotFound and not the DataError that devices and
    // sockets get.
    if (status.type() == fs::file_type::not_found || status.type() == fs::file_type::directory)
        not_found(path);
    if (status.type() != fs::file_type::regular)
        throw DataError("'" + path + "' is " + kind_of(status.type()) + ", not a file that can be read");
    const std::uint64_t expected = fs::file_size(path, ec);
    // A failed file_size returns the largest possible value, so without the test of ec an unknown
    // size would be refused as too large.
    if (!ec && expected > max_bytes)
        throw DataError("'" + path + "' holds " + byte_count(expected) + ", more than the " +
                        byte_count(max_bytes) + " read of one file");
    std::ifstream in(path, std::ios::binary);
    if (!in) not_found(path);
    // Read in one go when the size is known; keep reading whatever follows,
    // for files whose size the system does not report, up to the limit.
    Bytes out(ec ? 0 : static_cast<std::size_t>(expected));
    // Reading exactly the expected count leaves the stream good, so the loop below runs and picks
    // up anything beyond it. A file that shrank meanwhile ends the stream early; the resize then
    // drops the unfilled tail and the loop is skipped.
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    out.resize(static_cast<std::size_t>(in.gcount()));
    if (in) {
        char chunk[1 << 16];
        // The last, partly filled chunk makes read fail with gcount above 0, so both are tested or
        // the file's tail would be lost.
        while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
            // Checked before the insert, so the result never outgrows the limit: with 100000
            // allowed and no size reported, the first 65536 bytes are kept and a second full chunk
            // throws.
            if (out.size() + static_cast<std::uint64_t>(in.gcount()) > max_bytes)
                throw DataError("'" + path + "' holds more than the " + byte_count(max_bytes) +
                                " read of one file");
            out.insert(out.end(), reinterpret_cast<std::uint8_t*>(chunk),
                       reinterpret_cast<std::uint8_t*>(chunk) + in.gcount());
        }
    }
    if (in.bad()) throw DataError("cannot read '" + path + "'");
    return out;
}

Bytes read_bytes(const std::string& path) {
    if (auto packed = map_to_pack(path)) {
        if (!packed->pack->has(packed->relative)) not_found(path);
        return packed->pack->read(packed->relative);
    }
    return read_disk_file(path);
}

std::string decode_utf8(const Bytes& b, Utf8Errors errors, const std::string& name) {
    std::string out;
    out.reserve(b.size());
    const std::size_t n = b.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t c = b[i];
        if (c < 0x80) {
            // Game data is nearly all ASCII: a run of it goes over in one piece.
            std::size_t end = i + 1;
            while (end < n && b[end] < 0x80) ++end;
            out.append(reinterpret_cast<const char*>(&b[i]), end - i);
            i = end;
            continue;
        }
        // Well-formed sequences: the lead byte fixes the length and the range
        // of the second byte (which rules out overlong forms, surrogates and
        // values past U+10FFFF); later bytes are 80..BF.
        std::size_t len = 0;
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            len = 2;
        else if (c == 0xE0)
            len = 3, lo = 0xA0;
        else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
            len = 3;
        else if (c == 0xED)
            len = 3, hi = 0x9F;
        else if (c == 0xF0)
            len = 4, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3)
            len = 4;
        else if (c == 0xF4)
            len = 4, hi = 0x8F;

        // Counts the bytes that fit, lead included. E2 82 41 has len 3 but stops at good 2: one
        // U+FFFD, i moves on by 2, and 41 is then read as "A".
        std::size_t good = len ? 1 : 0;
        for (std::size_t k = 1; k < len && i + k < n; ++k) {
            const std::uint8_t d = b[i + k];
            if (d < (k == 1 ? lo : 0x80) || d > (k == 1 ? hi : 0xBF)) break;
            ++good;
        }
        if (len && good == len) {
            out.append(reinterpret_cast<const char*>(&b[i]), len);
            i += len;
            continue;
        }
        if (errors == Utf8Errors::strict)
            throw DataError("'" + name + "' is not valid UTF-8 (byte " + std::to_string(i) + ")");
        // The longest start of a sequence that could have been valid is one
        // replacement, so a truncated character costs one U+FFFD.
        out += "\xEF\xBF\xBD";
        // A byte that cannot lead a sequence has good 0; stepping at least 1 keeps the loop from
        // standing still.
        i += std::max<std::size_t>(good, 1);
    }
    return out;
}

std::string read_text(const std::string& path, Utf8Errors errors) {
    return decode_utf8(read_bytes(path), errors, path);
}

bool exists(const std::string& path) {
    if (auto packed = map_to_pack(path))
        return packed->pack->has(packed->relative) || packed->pack->is_dir(packed->relative);
    std::error_code ec;
    return fs::exists(path, ec);
}

bool isfile(const std::string& path) {
    if (auto packed = map_to_pack(path)) return packed->pack->has(packed->relative);
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::vector<std::string> glob(const std::string& pattern) {
    const fs::path p(pattern);
    const fs::path folder = p.parent_path();
    const std::string name = p.filename().string();
    std::vector<std::string> out;

    if (auto packed = map_to_pack(folder.empty() ? "." : folder.string())) {
        const std::string want = lower(name);
        // The closing slash keeps a folder "ab" from matching "abc/x"; at the pack's root the
        // prefix is empty.
        const std::string prefix = packed->relative.empty() ? "" : lower(packed->relative) + "/";
        for (const std::string& stored : packed->pack->names()) {
            const std::string low = lower(stored);
            if (low.compare(0, prefix.size(), prefix) != 0) continue;
            const std::string rest = low.substr(prefix.size());
            // A slash in the rest means the file lies in a subfolder, which the pattern does not
            // reach.
            if (rest.empty() || rest.find('/') != std::string::npos) continue;
            if (wildcard_match(want, rest, false))
                out.push_back((folder / stored.substr(prefix.size())).string());
        }
    } else {
        std::error_code ec;
        // A folder that cannot be opened sets ec and yields no entries, so the result is empty and
        // nothing is thrown.
        for (const auto& e : fs::directory_iterator(folder.empty() ? fs::path(".") : folder, ec)) {
            const std::string f = e.path().filename().string();
            std::error_code file_ec;
            if (wildcard_match(name, f, true) && fs::is_regular_file(e.path(), file_ec))
                out.push_back((folder / f).string());
        }
    }
    // Directory order is unspecified; sorting by bytes makes results repeatable, with capitals
    // before small letters.
    std::sort(out.begin(), out.end());
    return out;
}

BinarySource open_binary(const std::string& path) {
    if (auto packed = map_to_pack(path)) {
        if (!packed->pack->has(packed->relative)) not_found(path);
        return BinarySource{path, std::make_shared<const Bytes>(packed->pack->read(packed->relative))};
    }
    // A disk file is only checked here, not opened or held, so opening it later by path can still
    // fail.
    if (!isfile(path)) not_found(path);
    return BinarySource{path, nullptr};
}

}  // namespace quorrel
