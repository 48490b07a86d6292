/*
 * Draws random names under a base folder and tries to create each, so the creation itself settles
 * whether a name is free. A taken name leads to another draw, up to 100 tries, while other
 * creation errors throw at once.
 */
#include "util/temp_folder.h"

#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quorrel {

namespace fs = std::filesystem;

fs::path make_temp_folder(std::string_view prefix, const fs::path& parent) {
    std::error_code ec;
    const fs::path base = parent.empty() ? fs::temp_directory_path(ec) : parent;
    // With a parent given, ec is still clear here and the check passes.
    if (ec) throw std::runtime_error("no temporary folder: " + ec.message());
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    // sizeof counts the closing null too: 36 characters give 37, so the highest index is 35.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof LETTERS - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(prefix);
        for (int i = 0; i < 10; ++i) name += LETTERS[pick(entropy)];
        const fs::path folder = base / name;
        // create_directory says false when the folder was already there.
        if (fs::create_directory(folder, ec)) {
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
            return folder;
        }
        if (ec && ec != std::errc::file_exists) {
            throw std::runtime_error("could not make a temporary folder in " + base.string() + ": " +
                                     ec.message());
        }
    }
    throw std::runtime_error("could not make a temporary folder in " + base.string());
}

}  // namespace quorrel
