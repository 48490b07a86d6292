#include <cstdlib>

#include "update/updater.h"
#include "update/version.h"
#include "util/paths.h"

namespace fs = std::filesystem;

namespace quorrel {

namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The updater's folder lies outside the game's folder in every case, so that
// the hand-off can replace everything in the game's folder.
fs::path user_dir() {
    std::string base = env("LOCALAPPDATA");
    if (base.empty()) base = env("USERPROFILE");
    if (base.empty()) base = env("HOME");
    return fs::path(base) / FALLBACK_FOLDER;
}

}  // namespace

UpdaterSetup running_updater_setup() {
    UpdaterSetup setup;
    setup.install_dir = executable_dir();
    setup.updates_dir = user_dir() / "updates";
    setup.version = version::current();
    const std::string api = env("QL_UPDATE_API");
    setup.feed_url = api.empty() ? built_in_feed_url() : api;
    setup.asset = {"TheQuorrel-Windows.zip", "TheQuorrel-Windows-"};
    setup.game_exe = "The Quorrel.exe";
    return setup;
}

}  // namespace quorrel
