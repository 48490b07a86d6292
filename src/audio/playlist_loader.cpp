#include "audio/playlist_loader.h"

#include "assets/data_layer.h"

namespace quorrel {

std::string join_data_path(const std::string& folder, const std::string& rel) {
    if (folder.empty()) return rel;
    if (folder.back() == '/') return folder + rel;
    return folder + "/" + rel;
}

PlaylistLoader::PlaylistLoader(std::string bundle_dir, std::string meta_dir)
    : bundle_dir_(std::move(bundle_dir)),
      meta_dir_(meta_dir.empty() ? join_data_path(bundle_dir_, "meta/S3DPlayListModel")
                                 : std::move(meta_dir)) {}

std::size_t PlaylistLoader::load(const std::string& stem, const Declare& declare, std::string& bank_name) {
    std::set<std::string> visited;
    return load(stem, declare, bank_name, visited);
}

const PlayList* PlaylistLoader::find(const std::string& stem) {
    if (auto it = cache_.find(stem); it != cache_.end()) return it->second ? &*it->second : nullptr;
    const auto matches = glob(join_data_path(meta_dir_, stem + ".S3DPlayListModel*.sexp"));
    if (matches.empty()) {
        cache_.emplace(stem, std::nullopt);
        return nullptr;
    }
    const std::string& file = matches.front();
    const auto slash = file.find_last_of('/');
    const std::string source = slash == std::string::npos ? file : file.substr(slash + 1);
    auto parsed = parse_playlist(read_text(file, Utf8Errors::replace), source);
    return &*cache_.emplace(stem, std::move(parsed)).first->second;
}

std::size_t PlaylistLoader::load(const std::string& stem, const Declare& declare, std::string& bank_name,
                                 std::set<std::string>& visited) {
    if (!visited.insert(stem).second) return 0;
    const PlayList* playlist = find(stem);
    if (!playlist) return 0;
    if (bank_name.empty()) bank_name = playlist->name.empty() ? stem : playlist->name;
    std::size_t count = 0;
    for (const auto& decl : playlist->sounds) {
        if (decl.name.empty()) continue;
        std::string path = join_data_path(bundle_dir_, decl.bundle_path());
        if (!isfile(path)) continue;
        SoundSpec spec;
        spec.name = decl.name;
        spec.path = std::move(path);
        spec.spatialized = decl.spatialized;
        spec.preload = decl.preload;
        spec.unload_on_stop = decl.unload_on_stop;
        spec.gain = decl.gain;
        declare(std::move(spec));
        ++count;
    }
    for (const auto& include : playlist->includes)
        count += load(include_stem(include), declare, bank_name, visited);
    return count;
}

}  // namespace quorrel
