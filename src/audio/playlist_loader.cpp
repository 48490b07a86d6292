/*
 * Turns a playlist stem into SoundSpecs passed to the caller's callback, walking includes depth
 * first. The public load starts a recursive one, which asks find for each parsed playlist; find
 * looks in the loader's own cache, then the shelf if there is one, and read goes to the data layer
 * when neither has it.
 */
#include "audio/playlist_loader.h"

#include <filesystem>

#include "assets/data_layer.h"
#include "util/data_names.h"
#include "util/errors.h"
#include "util/paths.h"

namespace quorrel {

PlaylistShelf::Found PlaylistShelf::playlist(const std::string& key,
                                             const std::function<std::optional<PlayList>()>& read) {
    return playlists_.get(key, [&] { return std::make_shared<const std::optional<PlayList>>(read()); });
}

bool PlaylistShelf::isfile(const std::string& path) {
    // The qualifier picks the namespace's function; a bare isfile here would name this member and
    // call itself.
    return files_.get(path, [&] { return quorrel::isfile(path); });
}

// The default meta folder is built from the member bundle_dir_, which is declared first and so
// already set; the parameter has been moved from by then.
PlaylistLoader::PlaylistLoader(std::string bundle_dir, std::string meta_dir,
                               std::shared_ptr<PlaylistShelf> shelf)
    : bundle_dir_(std::move(bundle_dir)),
      meta_dir_(meta_dir.empty() ? data_path(bundle_dir_, "meta/S3DPlayListModel") : std::move(meta_dir)),
      shelf_(std::move(shelf)) {}

std::size_t PlaylistLoader::load(const std::string& stem, const Declare& declare) {
    // Fresh for each call, so loading the same stem again declares its sounds again, from the
    // cache.
    std::set<std::string> visited;
    try {
        return load(stem, declare, visited);
    } catch (const FileNotFound&) {
        throw;
    } catch (const DataError& e) {
        // The player hears which level would not load, the maker which file.
        throw DataError("level " + stem + ": " + e.what());
    }
}

const std::optional<PlayList>& PlaylistLoader::find(const std::string& stem) {
    if (auto it = cache_.find(stem); it != cache_.end()) return *it->second;
    // Level names come from level data; one with a folder in it would be
    // looked up outside the playlists' folder.
    if (!is_plain_name(stem)) throw DataError("'" + stem + "' is not a playlist name");
    // The key includes the folder because loaders with different meta folders may share a shelf.
    PlaylistShelf::Found found = shelf_
                                     ? shelf_->playlist(meta_dir_ + '\n' + stem, [&] { return read(stem); })
                                     : std::make_shared<const std::optional<PlayList>>(read(stem));
    // Map entries stay in place on insertion, so this reference survives the finds made while
    // includes load.
    return *cache_.emplace(stem, std::move(found)).first->second;
}

std::optional<PlayList> PlaylistLoader::read(const std::string& stem) const {
    // The pack lists matches sorted by name; the first one is the playlist.
    std::vector<std::string> matches = glob(data_path(meta_dir_, stem + ".S3DPlayListModel*.sexp"));
    if (matches.empty()) return std::nullopt;
    const std::string& path = matches.front();
    const std::string file = std::filesystem::path(path).filename().string();
    return parse_playlist(read_text(path, Utf8Errors::replace), file);
}

std::size_t PlaylistLoader::load(const std::string& stem, const Declare& declare,
                                 std::set<std::string>& visited) {
    // Marked before its includes are followed: if a (2 sounds) includes b (3 sounds) and b
    // includes a, the second visit to a adds 0 and the total is 5.
    if (!visited.insert(stem).second) return 0;
    const std::optional<PlayList>& list = find(stem);
    if (!list) return 0;
    // Set before the includes load, so an include cannot name a loader whose first playlist was
    // found.
    if (name_.empty()) name_ = list->name.empty() ? stem : list->name;
    std::size_t count = 0;
    for (const SoundDecl& decl : list->sounds) {
        if (decl.name.empty()) continue;
        std::string path = data_path(bundle_dir_, decl.bundle_path());
        if (!(shelf_ ? shelf_->isfile(path) : isfile(path))) continue;
        SoundSpec spec;
        spec.name = decl.name;
        spec.path = path;
        spec.spatialized = decl.spatialized;
        spec.preload = decl.preload;
        spec.unload_on_stop = decl.unload_on_stop;
        spec.gain = decl.gain;
        // Judged from the bundle-relative path, so the folders above the bundle play no part.
        spec.kind = kind_of_path(decl.bundle_path());
        declare(std::move(spec));
        ++count;
    }
    // Includes load after the playlist's own sounds, so theirs win.
    for (const std::string& include : list->includes) count += load(include_stem(include), declare, visited);
    return count;
}

}  // namespace quorrel
