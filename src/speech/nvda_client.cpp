/*
 * Finds the NVDA client library by joining one file name, chosen by the process's bitness, with a
 * fixed list of folders and returning the first path the caller's is_file accepts. Nothing here
 * touches the disk itself; that is left to the predicate, so the search can run against a made-up
 * file system.
 */
#include "speech/nvda_client.h"

namespace quorrel {

std::string nvda_client_file_name(bool process_is_64_bit) {
    return process_is_64_bit ? "nvdaControllerClient64.dll" : "nvdaControllerClient32.dll";
}

std::vector<std::filesystem::path> nvda_client_folders(const std::filesystem::path& resource_root) {
    return {
        resource_root / "nvda",
        resource_root / "vendor" / "nvda",
        std::filesystem::path("C:\\Program Files\\TeamTalk5"),
        std::filesystem::path("C:\\Program Files\\twblue\\accessible_output2\\lib"),
        std::filesystem::path("C:\\Program Files\\twblue\\lib\\accessible_output2\\lib"),
        std::filesystem::path("C:\\Program Files (x86)\\TeamTalk5"),
    };
}

std::optional<std::filesystem::path> find_nvda_client(
    const std::filesystem::path& resource_root, bool process_is_64_bit,
    const std::function<bool(const std::filesystem::path&)>& is_file) {
    const std::string file = nvda_client_file_name(process_is_64_bit);
    // List order is priority: a copy under resource_root/nvda wins over an installed one.
    for (const std::filesystem::path& folder : nvda_client_folders(resource_root)) {
        std::filesystem::path candidate = folder / file;
        if (is_file(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace quorrel
