#include "assets/data_layer.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "util/errors.h"

namespace fs = std::filesystem;

namespace quorrel {

// Disk-only for now: the pack mount plugs in here.

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in || fs::is_directory(path)) throw FileNotFound("No such file or directory: '" + path + "'");
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

static std::string decode_utf8(const Bytes& b, Utf8Errors errors, const std::string& path) {
    std::string out;
    out.reserve(b.size());
    std::size_t i = 0, n = b.size();
    while (i < n) {
        unsigned c = b[i];
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len > 0 && i + len <= n;
        std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; ok && k < len; ++k) {
            if ((b[i + k] & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (b[i + k] & 0x3F);
        }
        if (ok) {
            // Overlong forms, surrogates and values past U+10FFFF are invalid.
            if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
                (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
                ok = false;
        }
        if (ok) {
            out.append(reinterpret_cast<const char*>(&b[i]), len);
            i += len;
            continue;
        }
        if (errors == Utf8Errors::strict)
            throw DataError("'" + path + "' is not valid UTF-8 (byte " + std::to_string(i) + ")");
        out += "\xEF\xBF\xBD";
        // Skip the longest prefix of a sequence that could still have been valid.
        std::size_t skip = 1;
        if (len > 1) {
            while (skip < len && i + skip < n && (b[i + skip] & 0xC0) == 0x80) ++skip;
        }
        i += skip;
    }
    return out;
}

std::string read_text(const std::string& path, Utf8Errors errors) {
    return decode_utf8(read_bytes(path), errors, path);
}

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool isfile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::vector<std::string> glob(const std::string& pattern) {
    fs::path p(pattern);
    fs::path dir = p.parent_path();
    std::string name = p.filename().string();
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir.empty() ? fs::path(".") : dir, ec)) {
        std::string f = e.path().filename().string();
        if (fnmatch(name.c_str(), f.c_str(), FNM_PERIOD) == 0) out.push_back((dir / f).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

BinarySource open_binary(const std::string& path) {
    if (!isfile(path)) throw FileNotFound("No such file or directory: '" + path + "'");
    return BinarySource{path, nullptr};
}

}  // namespace quorrel
