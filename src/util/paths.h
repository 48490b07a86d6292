#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorrel {

// Every file the game reads or writes is located here, and every platform
// decision is made here once: nothing else asks which system it runs on.

#if defined(_WIN32)
inline constexpr bool WINDOWS = true;
inline constexpr bool MAC = false;
inline constexpr std::string_view PLATFORM = "windows";
#elif defined(__APPLE__)
inline constexpr bool WINDOWS = false;
inline constexpr bool MAC = true;
inline constexpr std::string_view PLATFORM = "mac";
#elif defined(__linux__)
inline constexpr bool WINDOWS = false;
inline constexpr bool MAC = false;
inline constexpr std::string_view PLATFORM = "linux";
#else
inline constexpr bool WINDOWS = false;
inline constexpr bool MAC = false;
inline constexpr std::string_view PLATFORM = "other";
#endif

inline constexpr std::string_view BUNDLE_NAME = "The Quorrel.app";
// The file name of the game data pack, wherever it is looked for.
inline constexpr const char* GAME_PACK_NAME = "gamedata.pak";
inline constexpr std::string_view WRITE_TEST_FILE = ".quorrel_write_test";
inline constexpr std::string_view FALLBACK_FOLDER = "The Quorrel";
// Where a system package puts the game's shipped files, relative to the
// prefix above the programs' folder (/usr/games -> /usr/share/games/...).
inline constexpr std::string_view SYSTEM_DATA_FOLDER = "share/games/the-quorrel";

// The folder of the running executable, links resolved.
std::filesystem::path executable_dir();

// Running as the built game rather than from the development tree.
extern const bool FROZEN;

// Proves a folder writable by creating and removing an empty file in it;
// permission queries are not trusted for this. Never leaves the file behind.
bool folder_writable(const std::filesystem::path& folder);

// Everything the path decisions depend on. The running game gathers them
// once from the process; tests build their own.
struct PlatformInputs {
    std::string platform = std::string(PLATFORM);  // "windows", "mac", "linux" or "other"
    std::filesystem::path executable_dir;
    std::filesystem::path source_dir;  // top of the development tree this build came from
    std::filesystem::path build_dir;   // this build's own folder
    std::filesystem::path temp_dir;    // the system temporary folder
    std::map<std::string, std::string> environment;
    std::filesystem::path system_home;  // the home folder the system reports, for when HOME is unset
    std::function<bool(const std::filesystem::path&)> write_test = folder_writable;
};
PlatformInputs running_platform_inputs();

class Platform {
public:
    explicit Platform(PlatformInputs inputs);

    const std::string& name() const { return in_.platform; }
    const PlatformInputs& inputs() const { return in_; }
    bool frozen() const { return frozen_; }

    std::filesystem::path resource_root() const;
    template <class... Parts>
    std::filesystem::path resource(const Parts&... parts) const {
        std::filesystem::path p = resource_root();
        ((p /= parts), ...);
        return p;
    }
    std::filesystem::path writable_root() const;
    bool running_from_throwaway() const;
    // Installed by the system's package manager: the programs in a system
    // folder, their files under SYSTEM_DATA_FOLDER. Such a copy is read-only
    // to the game and is updated by the package manager, never by itself.
    bool package_installed() const;
    std::filesystem::path config_dir() const;
    std::filesystem::path config_path() const;
    std::filesystem::path openal_dll() const;
    // A library the game opens at run time: the copy shipped at the resource
    // root when there is one, else the bare name for the system's loader.
    std::filesystem::path bundled_library(const std::string& file_name) const;
    std::filesystem::path hrtf_dir() const;
    // The game data folder as it lies on disk. The built game mounts its
    // data pack over resource_root()/gamedata instead (mount_game_bundle).
    std::filesystem::path game_bundle() const;
    // Every place game_bundle() looks, in order, for messages that say where
    // the game data was expected.
    std::vector<std::filesystem::path> game_bundle_places() const;
    // Every folder hrtf_dir() looks in, in order.
    std::vector<std::filesystem::path> hrtf_places() const;
    std::vector<std::string> speech_backend_order() const;
    // The warning to print once at start-up on a platform the game does not support.
    std::optional<std::string> unsupported_warning() const;

private:
    std::string env(const std::string& name) const;
    std::filesystem::path home() const;
    bool development_tree() const;

    PlatformInputs in_;
    bool frozen_;
};

// Joins a '/'-separated path under the game data root.
std::string data_path(const std::string& root, const std::string& rel);

// The running game's platform.
const Platform& this_platform();

inline std::filesystem::path resource_root() { return this_platform().resource_root(); }
template <class... Parts>
std::filesystem::path resource(const Parts&... parts) {
    return this_platform().resource(parts...);
}
inline std::filesystem::path writable_root() { return this_platform().writable_root(); }
inline bool running_from_throwaway() { return this_platform().running_from_throwaway(); }
inline std::filesystem::path config_dir() { return this_platform().config_dir(); }
inline std::filesystem::path config_path() { return this_platform().config_path(); }
inline std::filesystem::path openal_dll() { return this_platform().openal_dll(); }
inline std::filesystem::path bundled_library(const std::string& file_name) {
    return this_platform().bundled_library(file_name);
}
inline std::filesystem::path hrtf_dir() { return this_platform().hrtf_dir(); }
inline std::filesystem::path game_bundle() { return this_platform().game_bundle(); }
inline std::vector<std::filesystem::path> game_bundle_places() {
    return this_platform().game_bundle_places();
}
inline std::vector<std::filesystem::path> hrtf_places() { return this_platform().hrtf_places(); }
inline std::vector<std::string> speech_backend_order() { return this_platform().speech_backend_order(); }
// Prints the unsupported-platform warning to standard error, once per run.
void warn_if_unsupported_platform();

}  // namespace quorrel
