#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "update/release.h"
#include "update/release_manifest.h"
#include "update/staging.h"
#include "update/update_log.h"
#include "update/zip_archive.h"

namespace quorrel {

class Platform;

inline constexpr std::uint64_t CHUNK = 1048576;

// Where this copy lives and what its releases are called.
struct UpdaterSetup {
    std::filesystem::path install_dir;  // the running executable's folder
    std::filesystem::path updates_dir;  // staged updates and the log; never inside the game's folder
    std::string version;                // this build's
    std::string feed_url;               // the latest-release document
    AssetNames asset;                   // this platform's release archive
    std::string game_exe;               // a release without it is refused
    // The key releases must be signed with (hexadecimal); empty: none are checked.
    std::string release_key = release_public_key();
};

// The running copy's setup: the release feed from the build settings, or
// QL_UPDATE_API when that is set; on Windows the updates under the local
// application-data folder, elsewhere under the user's cache folder.
UpdaterSetup running_updater_setup();

// The feed address this build was configured with.
std::string built_in_feed_url();

// Whether this copy may update itself, and if not, why (the end of a sentence).
std::pair<bool, std::string> can_update(const Platform& platform, const std::filesystem::path& install_dir);

// One member to fetch: its path in the game folder and its archive entry.
struct FetchItem {
    std::string path;
    Entry entry;
};

// What installing a release changes here.
struct Plan {
    Release release;
    // Absent when the index could not be read in pieces: the whole archive comes down.
    std::optional<std::vector<FetchItem>> fetch;
    std::vector<std::string> remove;  // sorted
    int unchanged = 0;
    std::filesystem::path staging;
    std::shared_ptr<const ZipArchive> archive;
    std::uint64_t downloaded = 0;

    std::uint64_t download_size() const;
    bool nothing_to_do() const { return fetch && fetch->empty() && remove.empty(); }
};

// What the start found of an earlier hand-off.
struct SettledHandoff {
    enum class Kind {
        nothing,   // none, or one that finished and was reported
        resumed,   // an interrupted one is being finished: quit now
        busy,      // its script is still at work: quit now, it starts the game when done
        restored,  // it put the old files back; this is the first start to say so
        stuck      // it could neither finish nor undo; the next start tries again
    };
    Kind kind = Kind::nothing;
    std::string new_tag, old_tag;
    std::string why;  // stuck: the failure, as the system said it
};

// Finds, plans and stages updates. Everything but pending_update and
// clean_up_staging runs on the update worker.
class Updater {
public:
    using Cancelled = std::function<bool()>;
    using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

    explicit Updater(UpdaterSetup setup);

    const UpdaterSetup& setup() const { return setup_; }

    // The newest release when it is newer than this build. `url` replaces the feed's address.
    std::optional<Release> check(const std::optional<std::string>& url = std::nullopt) const;
    Plan build_plan(const Release& release, const Cancelled& cancelled = {}) const;
    // Fetches into a fresh staging folder and answers it; a failed or
    // cancelled download leaves no staging folder behind.
    std::filesystem::path download(Plan& plan, const Progress& progress = {},
                                   const Cancelled& cancelled = {}) const;

    // Backs up what the staged update replaces or removes, writes the
    // hand-off script and starts it; the caller then quits at once, and the
    // script puts the files in and starts `restart_target` again with
    // `restart_args`. Throws UpdateError with a sentence for the player.
    void apply(const std::filesystem::path& staging, const std::vector<std::string>& remove,
               const std::vector<std::string>& restart_args = {}) const;
    // The game folder's own program when it is there, else the running one
    // (a player may have renamed their copy).
    std::filesystem::path restart_target() const;

    // Before anything else at start: an earlier hand-off's journal is read
    // and an interrupted one finished, forward or back, by starting its
    // script again (the caller then quits at once, and the script starts
    // the game again). Never throws.
    SettledHandoff settle_handoff() const;

    PendingUpdate pending_update() const;
    void clean_up_staging() const;
    void log(const std::string& message) const { log_.write(message); }

private:
    void authenticate(Release& release) const;
    void fetch_members(Plan& plan, const Progress& progress, const Cancelled& cancelled) const;
    void fetch_whole(Plan& plan, const Progress& progress, const Cancelled& cancelled) const;
    std::filesystem::path staging_folder(const Release& release) const;

    UpdaterSetup setup_;
    UpdateLog log_;
};

}  // namespace quorrel
