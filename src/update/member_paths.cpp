/*
 * Decides which archive member names may be written into the install folder, and looks at what is
 * already there. Paths are "/"-separated text cut up by components; may_write is the gate, and
 * under joins a name to a folder without checking it again, so a name from outside has to pass
 * may_write first. installed_crc and stale_files only read the disk.
 */
#include "update/member_paths.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <vector>

#include "update/text.h"

namespace fs = std::filesystem;

namespace quorrel {

namespace {

constexpr std::size_t CRC_BLOCK = 1048576;

// Empty pieces are kept, so that may_write can refuse them: "a//b" gives "a", "", "b", and "a/"
// gives "a", "". There is always at least one piece, which makes front() valid. The views point
// into `path` and must not outlive it.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        parts.push_back(
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

// Whether a name is `folder` to a file system that ignores letter case: the
// dotted and dotless capital and small i of Turkish fold to "i" there too.
bool same_folder_name(std::string_view name, std::string_view folder) {
    std::string folded;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Each of these letters is two bytes in UTF-8, hence the extra step of i. "CONFİG" becomes
        // "CONFiG" here and "config" below; `folder` must already be in lower case.
        if (name.compare(i, 2, "\xC4\xB0") == 0 || name.compare(i, 2, "\xC4\xB1") == 0) {
            folded += 'i';
            ++i;
        } else {
            folded += name[i];
        }
    }
    return update_text::lower(folded) == folder;
}

}  // namespace

std::string common_prefix(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    std::string first;
    for (const std::string& name : names) {
        const auto slash = name.find('/');
        if (slash == std::string::npos) return {};
        const std::string top = name.substr(0, slash);
        // The first name is known by its address, not by `first` being empty, because "/a" has an
        // empty top folder.
        if (&name == &names.front())
            first = top;
        else if (top != first)
            return {};
    }
    return first + "/";
}

bool may_write(std::string_view path) {
    // A colon can name a drive or, on NTFS, a second stream of a file.
    if (path.empty() || path.front() == '/' || path.find(':') != std::string_view::npos) return false;
    if (std::any_of(path.begin(), path.end(),
                    [](unsigned char c) { return c < 0x20 || c == 0x7f || c == '\\'; }))
        return false;
    for (std::string_view part : components(path)) {
        if (part.empty() || part == "." || part == "..") return false;
        // Windows drops a name's trailing dots and spaces: "config." is "config" there.
        if (part.back() == '.' || part.back() == ' ') return false;
    }
    // Only the first component counts: "config" and "Config/a" are refused, "data/config/a" is
    // not.
    return !same_folder_name(components(path).front(), NEVER_WRITTEN.substr(0, NEVER_WRITTEN.size() - 1));
}

fs::path under(const fs::path& root, const std::string& relative) {
    fs::path p = root;
    for (std::string_view part : components(relative)) p /= fs::path(std::string(part));
    return p;
}

std::optional<std::uint32_t> installed_crc(const fs::path& install_dir, const std::string& path) {
    std::ifstream in(under(install_dir, path), std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<char> block(CRC_BLOCK);
    uLong crc = crc32(0, nullptr, 0);
    // The last read usually comes up short and sets the stream's fail state, yet its bytes still
    // count, so they are added before the loop tests the stream again. For the same reason only
    // bad() is taken as an error afterwards.
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto n = in.gcount();
        if (n > 0) crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(n));
    }
    if (in.bad()) return std::nullopt;
    return static_cast<std::uint32_t>(crc);
}

std::vector<std::string> stale_files(const fs::path& install_dir, const std::set<std::string>& wanted) {
    std::vector<std::string> stale;
    const std::string owned(OWNED_DIRS.substr(0, OWNED_DIRS.size() - 1));
    const fs::path root = install_dir / owned;
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return stale;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Kept apart from `ec`, so that an entry which cannot be examined is skipped, while an
        // error in the walk itself ends it with the files found so far.
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec) && !it->is_symlink(type_ec)) continue;
        const std::string relative = owned + "/" + fs::relative(it->path(), root, type_ec).generic_string();
        if (!type_ec && !wanted.count(relative)) stale.push_back(relative);
    }
    std::sort(stale.begin(), stale.end());
    return stale;
}

}  // namespace quorrel
