#include "util/paths.h"

#include <cstdlib>
#include <fstream>
#include <iostream>

#include "util/path_form.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#include <pwd.h>
#include <unistd.h>
#else
#include <pwd.h>
#include <unistd.h>
#endif

#ifndef QUORREL_BUILD_DIR
#define QUORREL_BUILD_DIR ""
#endif

namespace fs = std::filesystem;

namespace quorrel {

namespace {

// `path` lies in `folder` (or is it), compared by whole components of one
// spelling of each (links resolved, aliases and letter case evened out where
// the system has them). Any error while resolving counts as not inside.
bool inside(const fs::path& path, const fs::path& folder) {
    if (path.empty() || folder.empty()) return false;
    std::error_code ec;
    const fs::path p = comparable_form(path, ec);
    if (ec) return false;
    const fs::path f = comparable_form(folder, ec);
    if (ec) return false;
    auto pi = p.begin();
    for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
        if (fi->empty()) continue;  // the empty last element of a path ending in a separator
        if (pi == p.end() || *pi != *fi) return false;
    }
    return true;
}

bool is_dir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The first of `candidates` that exists per `test`, else `fallback`.
fs::path first_existing(std::initializer_list<fs::path> candidates, bool (*test)(const fs::path&),
                        const fs::path& fallback) {
    for (const fs::path& c : candidates)
        if (test(c)) return c;
    return fallback;
}

}  // namespace

// ---- The running process ----

fs::path executable_dir() {
    std::error_code ec;
#if defined(_WIN32)
    std::wstring buffer(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(n);
    fs::path exe = fs::weakly_canonical(fs::path(buffer), ec);
#elif defined(__APPLE__)
    char buffer[4096];
    uint32_t size = sizeof buffer;
    fs::path exe = _NSGetExecutablePath(buffer, &size) == 0 ? fs::weakly_canonical(buffer, ec) : fs::path();
#else
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
#endif
    if (ec || exe.empty()) return fs::current_path(ec);
    return exe.parent_path();
}

bool folder_writable(const fs::path& folder) {
    const fs::path probe = folder / WRITE_TEST_FILE;
    {
        std::ofstream file(probe, std::ios::binary | std::ios::trunc);
        if (!file) return false;
        file.close();
        if (file.fail()) {
            std::error_code ec;
            fs::remove(probe, ec);
            return false;
        }
    }
    std::error_code ec;
    return fs::remove(probe, ec) && !ec;
}

PlatformInputs running_platform_inputs() {
    PlatformInputs in;
    in.executable_dir = executable_dir();
    in.source_dir = QUORREL_SOURCE_DIR;
    in.build_dir = QUORREL_BUILD_DIR;
    std::error_code ec;
    in.temp_dir = fs::temp_directory_path(ec);
    for (const char* name : {"HOME", "LOCALAPPDATA", "USERPROFILE", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
        if (const char* value = std::getenv(name)) in.environment[name] = value;
#if !defined(_WIN32)
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) in.system_home = pw->pw_dir;
#endif
    return in;
}

const Platform& this_platform() {
    static const Platform platform(running_platform_inputs());
    return platform;
}

const bool FROZEN = this_platform().frozen();

void warn_if_unsupported_platform() {
    static bool warned = false;
    if (warned) return;
    warned = true;
    if (auto warning = this_platform().unsupported_warning()) std::cerr << *warning << '\n';
}

// ---- Decisions ----

Platform::Platform(PlatformInputs inputs) : in_(std::move(inputs)) {
    if (!in_.write_test) in_.write_test = folder_writable;
    frozen_ = !development_tree();
}

// A run from the development tree is one whose executable lives in this
// build's own folder (wherever that folder is) while the tree it was built
// from is still there; the resource root is then the top of that tree. An
// executable anywhere else is the built game, even one copied out of a build.
bool Platform::development_tree() const {
    return !in_.build_dir.empty() && is_dir(in_.source_dir) && inside(in_.executable_dir, in_.build_dir);
}

std::string Platform::env(const std::string& name) const {
    auto it = in_.environment.find(name);
    return it == in_.environment.end() ? std::string() : it->second;
}

fs::path Platform::home() const {
    std::string h = in_.platform == "windows" ? env("USERPROFILE") : std::string();
    if (h.empty()) h = env("HOME");
    return h.empty() ? in_.system_home : fs::path(h);
}

// The released layout keeps the shipped files in `_internal` beside the
// executable; a build without that folder keeps them beside the executable.
fs::path Platform::resource_root() const {
    if (!frozen_) return in_.source_dir;
    const fs::path internal = in_.executable_dir / "_internal";
    if (is_dir(internal)) return internal;
    if (package_installed()) return in_.executable_dir.parent_path() / SYSTEM_DATA_FOLDER;
    return in_.executable_dir;
}

// A released layout of its own (_internal beside the program) always wins,
// so a portable copy unpacked into a folder named like a system prefix stays
// portable.
bool Platform::package_installed() const {
    if (!frozen_ || in_.platform == "windows" || in_.platform == "mac") return false;
    if (is_dir(in_.executable_dir / "_internal")) return false;
    return is_dir(in_.executable_dir.parent_path() / SYSTEM_DATA_FOLDER);
}

// A packaged copy's folder is read-only by design, not a copy to move out of
// a zip: nothing is to be said to its player about it.
bool Platform::running_from_throwaway() const {
    if (!frozen_ || package_installed()) return false;
    if (inside(in_.executable_dir, in_.temp_dir)) return true;
    return !in_.write_test(in_.executable_dir);
}

fs::path Platform::writable_root() const {
    if (!frozen_) return resource_root();
    // An application started from a quarantined download may run from a
    // read-only copy, so the Mac build always writes under the home folder.
    if (in_.platform == "mac") return home() / "Library" / "Application Support" / FALLBACK_FOLDER;
    // A packaged copy's folder belongs to the system, even to a root who could
    // write it: every user keeps their own files.
    if (!package_installed() && !running_from_throwaway()) return in_.executable_dir;
    if (in_.platform == "linux") {
        // The XDG rule: an unset, empty or relative XDG_DATA_HOME means the default.
        fs::path data_home = env("XDG_DATA_HOME");
        if (data_home.empty() || !data_home.is_absolute()) data_home = home() / ".local" / "share";
        return data_home / FALLBACK_FOLDER;
    }
    const std::string local = env("LOCALAPPDATA");
    return (local.empty() ? home() : fs::path(local)) / FALLBACK_FOLDER;
}

fs::path Platform::config_dir() const {
    const fs::path dir = writable_root() / "config";
    fs::create_directories(dir);
    return dir;
}

// OpenAL Soft's file is the user's own: a folder every user shares would let
// one user's game block another's, or a planted link redirect the write. The
// runtime folder is private to the user and emptied at logout; without one
// the file goes where the game writes everything else.
fs::path Platform::config_path() const {
    const fs::path runtime = env("XDG_RUNTIME_DIR");
    if (runtime.is_absolute() && is_dir(runtime)) {
        const fs::path own = runtime / "quorrel";
        // Anything but a real folder under that name is not ours to write in.
        std::error_code ec;
        const fs::file_type type = fs::symlink_status(own, ec).type();
        const bool usable = type == fs::file_type::not_found || type == fs::file_type::directory;
        return (usable ? own : runtime) / "alsoft.ini";
    }
    // A development run's writable root is the source tree, which its build
    // never writes into: the file is the build's own.
    if (!frozen_) return in_.build_dir / "alsoft.ini";
    return writable_root() / "alsoft.ini";
}

fs::path Platform::openal_dll() const {
    const fs::path root = resource_root();
    if (in_.platform == "mac") {
        const fs::path vendored = root / "vendor" / "openal-mac" / "libopenal.dylib";
        return first_existing({root / "libopenal.dylib", vendored}, is_file, vendored);
    }
    if (in_.platform == "linux") {
        return bundled_library("libopenal.so.1");
    }
    const fs::path vendored = root / "vendor" / "openal" / "soft_oal.dll";
    // A development build keeps the DLL it was cross-built with in its own folder.
    const fs::path built = frozen_ ? root / "soft_oal.dll" : in_.build_dir / "soft_oal.dll";
    return first_existing({root / "soft_oal.dll", built, vendored}, is_file, vendored);
}

// A library shipped with the game wins over the system's, which the loader
// finds by its soname: the release carries the versions it was tested with.
fs::path Platform::bundled_library(const std::string& file_name) const {
    return first_existing({resource_root() / file_name}, is_file, file_name);
}

fs::path Platform::hrtf_dir() const {
    // A development tree's generated data lives in its own build folder, so
    // the source tree stays read-only and any number of builds can coexist.
    if (!frozen_) return in_.build_dir / "hrtf";
    const fs::path root = resource_root();
    const fs::path built = root / "build" / "hrtf";
    return first_existing({root / "hrtf", built}, is_dir, built);
}

std::vector<fs::path> Platform::hrtf_places() const {
    if (!frozen_) return {in_.build_dir / "hrtf"};
    return {resource_root() / "hrtf", resource_root() / "build" / "hrtf"};
}

fs::path Platform::game_bundle() const {
    if (!frozen_) return in_.build_dir / "gamedata";
    const fs::path root = resource_root();
    const fs::path gamedata = root / "gamedata";
    const fs::path reference = root / "reference" / "Payload" / BUNDLE_NAME;
    return first_existing({gamedata, reference}, is_dir, reference);
}

std::vector<fs::path> Platform::game_bundle_places() const {
    if (!frozen_) return {in_.build_dir / "gamedata", in_.build_dir / GAME_PACK_NAME};
    const fs::path root = resource_root();
    return {root / "gamedata", root / GAME_PACK_NAME, in_.executable_dir / GAME_PACK_NAME,
            root / "reference" / "Payload" / BUNDLE_NAME};
}

std::vector<std::string> Platform::speech_backend_order() const {
    if (in_.platform == "mac") return {"voiceover", "null"};
    if (in_.platform == "linux") return {"speechd", "null"};
    return {"nvda", "sapi", "null"};
}

std::optional<std::string> Platform::unsupported_warning() const {
    if (in_.platform == "windows" || in_.platform == "mac" || in_.platform == "linux") return std::nullopt;
    return "This platform is not supported; some features will do nothing.";
}

std::string data_path(const std::string& root, const std::string& rel) {
    if (root.empty()) return rel;
    if (root.back() == '/') return root + rel;
    return root + "/" + rel;
}

}  // namespace quorrel
