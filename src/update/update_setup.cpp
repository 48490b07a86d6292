#if !defined(_WIN32)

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

// Staged updates are a cache: they can always be fetched again. The XDG rule:
// an unset, empty or relative XDG_CACHE_HOME means ~/.cache.
fs::path cache_home() {
    fs::path cache = env("XDG_CACHE_HOME");
    if (!cache.empty() && cache.is_absolute()) return cache;
    std::string home = env("HOME");
    if (home.empty()) home = running_platform_inputs().system_home.string();
    return fs::path(home) / ".cache";
}

}  // namespace

UpdaterSetup running_updater_setup() {
    UpdaterSetup setup;
    setup.install_dir = executable_dir();
    setup.updates_dir = cache_home() / FALLBACK_FOLDER / "updates";
    setup.version = version::current();
    const std::string api = env("QL_UPDATE_API");
    setup.feed_url = api.empty() ? built_in_feed_url() : api;
    setup.asset = {"TheQuorrel-Linux.zip", "TheQuorrel-Linux-"};
    setup.game_exe = "TheQuorrel";
    return setup;
}

}  // namespace quorrel

#endif
