#include "audio/openal_binding.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "util/errors.h"
#include "util/private_file.h"
#include "util/shared_library.h"

namespace fs = std::filesystem;

namespace quorrel {

namespace {

#ifdef __APPLE__
void make_folder_visible(const std::string& library_path) {
    const std::string folder = fs::path(library_path).parent_path().string();
    if (folder.empty()) return;
    const char* current = getenv("DYLD_FALLBACK_LIBRARY_PATH");
    setenv("DYLD_FALLBACK_LIBRARY_PATH", library_search_path_with(current ? current : "", folder).c_str(), 1);
}
#else
void make_folder_visible(const std::string&) {}
#endif

template <class Fn>
Fn as_function(void* p) {
    return reinterpret_cast<Fn>(p);
}

}  // namespace

std::string library_search_path_with(const std::string& current, const std::string& folder) {
    if (current.empty()) return folder;
    std::stringstream entries(current);
    for (std::string entry; std::getline(entries, entry, ':');)
        if (entry == folder) return current;
    return folder + ":" + current;
}

OpenAL::OpenAL(std::optional<std::string> library_path)
    : path_(library_path.value_or(SYSTEM_OPENAL_LIBRARY)) {
    // A bare name is left to the system's loader; anything with a folder must exist.
    const bool bare_name = !fs::path(path_).has_parent_path();
    if (!bare_name && !fs::exists(path_)) throw OpenALError("OpenAL Soft not found at " + path_);
    if (!bare_name) make_folder_visible(path_);
    const LoadedLibrary library = load_library(path_);
    handle_ = library.handle;
    if (!handle_) {
        if (bare_name) throw OpenALError("OpenAL Soft not found at " + path_);
        throw OpenALError("could not load OpenAL Soft from " + path_ + ": " + library.error);
    }
    // The library stays loaded for the process's life: OpenAL Soft keeps
    // mixer threads and exit handlers that must not outlive its code.
#define QUORREL_AL_RESOLVE(fn)                                    \
    fn = as_function<decltype(fn)>(library_symbol(handle_, #fn)); \
    if (!fn) throw OpenALError("OpenAL Soft at " + path_ + " has no entry point " #fn);
    QUORREL_AL_CORE_ENTRY_POINTS(QUORREL_AL_RESOLVE)
#undef QUORREL_AL_RESOLVE
}

void* OpenAL::extension(const std::string& name) {
    if (auto it = extensions_.find(name); it != extensions_.end()) return it->second;
    void* p = alGetProcAddress(name.c_str());
    if (!p) throw OpenALError("EFX entry point " + name + " unavailable");
    extensions_.emplace(name, p);
    return p;
}

std::vector<ALuint> OpenAL::gen_effects(int n) {
    std::vector<ALuint> ids(static_cast<std::size_t>(std::max(n, 0)));
    extension_as<LPALGENEFFECTS>("alGenEffects")(static_cast<ALsizei>(ids.size()), ids.data());
    return ids;
}
void OpenAL::effecti(ALuint effect, ALenum param, ALint value) {
    extension_as<LPALEFFECTI>("alEffecti")(effect, param, value);
}
void OpenAL::effectf(ALuint effect, ALenum param, ALfloat value) {
    extension_as<LPALEFFECTF>("alEffectf")(effect, param, value);
}
std::vector<ALuint> OpenAL::gen_aux_slots(int n) {
    std::vector<ALuint> ids(static_cast<std::size_t>(std::max(n, 0)));
    extension_as<LPALGENAUXILIARYEFFECTSLOTS>("alGenAuxiliaryEffectSlots")(static_cast<ALsizei>(ids.size()),
                                                                           ids.data());
    return ids;
}
void OpenAL::aux_sloti(ALuint slot, ALenum param, ALint value) {
    extension_as<LPALAUXILIARYEFFECTSLOTI>("alAuxiliaryEffectSloti")(slot, param, value);
}
void OpenAL::aux_slotf(ALuint slot, ALenum param, ALfloat value) {
    extension_as<LPALAUXILIARYEFFECTSLOTF>("alAuxiliaryEffectSlotf")(slot, param, value);
}
std::vector<ALuint> OpenAL::gen_filters(int n) {
    std::vector<ALuint> ids(static_cast<std::size_t>(std::max(n, 0)));
    extension_as<LPALGENFILTERS>("alGenFilters")(static_cast<ALsizei>(ids.size()), ids.data());
    return ids;
}
void OpenAL::filteri(ALuint filter, ALenum param, ALint value) {
    extension_as<LPALFILTERI>("alFilteri")(filter, param, value);
}
void OpenAL::filterf(ALuint filter, ALenum param, ALfloat value) {
    extension_as<LPALFILTERF>("alFilterf")(filter, param, value);
}

std::string al_error_name(ALenum code) {
    switch (code) {
        case AL_INVALID_NAME:
            return "INVALID_NAME";
        case AL_INVALID_ENUM:
            return "INVALID_ENUM";
        case AL_INVALID_VALUE:
            return "INVALID_VALUE";
        case AL_INVALID_OPERATION:
            return "INVALID_OPERATION";
        case AL_OUT_OF_MEMORY:
            return "OUT_OF_MEMORY";
        default: {
            char buf[16];
            std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(code));
            return buf;
        }
    }
}

void OpenAL::check(const std::string& where) {
    const ALenum err = alGetError();
    if (err == AL_NO_ERROR) return;
    std::string message = "AL error " + al_error_name(err);
    if (!where.empty()) message += " " + where;
    throw OpenALError(message);
}

namespace {

// OpenAL Soft reads a configuration value up to a '#' (a comment), splits
// path lists at ',' and expands '$' as an environment variable ('$$' is a
// literal '$'). A value it would read differently is refused rather than
// written as a file that silently points elsewhere.
std::string config_value(const std::string& value, const std::string& what, bool is_path_list) {
    std::string out;
    for (char c : value) {
        if (c == '\n' || c == '\r' || c == '#' || (is_path_list && c == ',')) {
            const std::string shown = c == '\n'   ? "a line break"
                                      : c == '\r' ? "a carriage return"
                                                  : std::string("'") + c + "'";
            throw OpenALError("The " + what + " " + value +
                              " cannot be named in the OpenAL Soft configuration: it contains " + shown);
        }
        out += c;
        if (c == '$') out += '$';
    }
    return out;
}

}  // namespace

std::string write_alsoft_config(const std::string& hrtf_folder, const std::string& file_path,
                                const std::optional<std::string>& default_set, int period_size, int periods) {
    std::ostringstream text;
    text << "# Generated by The Quorrel. Do not edit;\n"
         << "# write_alsoft_config rewrites this file every time the game starts its audio.\n"
         << "[general]\n"
         << "stereo-encoding = hrtf\n"
         // The game asks for HRTF when it makes its context. Forcing it here
         // instead would make OpenAL Soft report HRTF as "required" rather
         // than "enabled", which the level self-test cannot tell from a failure.
         << "hrtf = auto\n"
         << "hrtf-paths = " << config_value(hrtf_folder, "HRTF folder", true) << "\n"
         << "period_size = " << period_size << "\n"
         << "periods = " << periods << "\n"
         << "output-limiter = true\n"
         << "dither = true\n";
    if (default_set) text << "default-hrtf = " << config_value(*default_set, "HRTF set", false) << "\n";

    try {
        replace_file_privately(fs::path(file_path), text.str());
    } catch (const std::system_error& e) {
        throw OpenALError("could not write the OpenAL Soft configuration " + file_path + ": " + e.what());
    }
    return file_path;
}

ALCdevice* loopback_device(OpenAL& al, const std::optional<std::string>& device_name) {
    auto open = as_function<LPALCLOOPBACKOPENDEVICESOFT>(al.alGetProcAddress("alcLoopbackOpenDeviceSOFT"));
    if (!open) throw OpenALError("ALC_SOFT_loopback unavailable");
    return open(device_name ? device_name->c_str() : nullptr);
}

std::vector<float> render_samples(OpenAL& al, ALCdevice* device, int frames, int channels) {
    auto render = as_function<LPALCRENDERSAMPLESSOFT>(al.alGetProcAddress("alcRenderSamplesSOFT"));
    if (!render) throw OpenALError("alcRenderSamplesSOFT unavailable");
    frames = std::max(frames, 0);
    std::vector<float> block(
        static_cast<std::size_t>(frames) * static_cast<std::size_t>(std::max(channels, 0)), 0.0f);
    if (frames > 0) render(device, block.data(), frames);
    return block;
}

std::vector<std::string> list_hrtfs(OpenAL& al, ALCdevice* device) {
    ALCint count = 0;
    al.alcGetIntegerv(device, ALC_NUM_HRTF_SPECIFIERS_SOFT, 1, &count);
    std::vector<std::string> names;
    if (count <= 0) return names;
    auto get_stringi = al.extension_as<LPALCGETSTRINGISOFT>("alcGetStringiSOFT");
    for (ALCint i = 0; i < count; ++i) {
        const ALCchar* s = get_stringi(device, ALC_HRTF_SPECIFIER_SOFT, i);
        names.emplace_back(s ? s : "");
    }
    return names;
}

}  // namespace quorrel
