#pragma once

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// Older headers predate the remix mode of direct channels; the values are fixed.
#ifndef AL_REMIX_UNMATCHED_SOFT
#define AL_DROP_UNMATCHED_SOFT 0x0001
#define AL_REMIX_UNMATCHED_SOFT 0x0002
#endif

namespace quorrel {

// The library loaded when no path is given: the system's OpenAL Soft (on
// Windows the game's own, which the loader finds beside the program).
#ifdef _WIN32
inline constexpr const char* SYSTEM_OPENAL_LIBRARY = "soft_oal.dll";
#else
inline constexpr const char* SYSTEM_OPENAL_LIBRARY = "libopenal.so.1";
#endif

// The core entry points the game calls, each declared with its C signature.
// clang-format off
#define QUORREL_AL_CORE_ENTRY_POINTS(X)                                                               \
    X(alcOpenDevice) X(alcCloseDevice) X(alcCreateContext) X(alcMakeContextCurrent)                   \
    X(alcDestroyContext) X(alcGetError) X(alcGetString) X(alcGetIntegerv) X(alcIsExtensionPresent)    \
    X(alGetError) X(alGetString) X(alIsExtensionPresent) X(alGetProcAddress) X(alDistanceModel)       \
    X(alDopplerFactor) X(alSpeedOfSound) X(alGenBuffers) X(alDeleteBuffers) X(alBufferData)           \
    X(alGetBufferi) X(alGenSources) X(alDeleteSources) X(alSourcei) X(alSource3i) X(alSourcef)        \
    X(alSource3f) X(alGetSourcei) X(alGetSourcef) X(alSourcePlay) X(alSourceStop) X(alSourcePause)    \
    X(alSourceRewind) X(alSourceQueueBuffers) X(alSourceUnqueueBuffers) X(alListenerf)                \
    X(alListener3f) X(alListenerfv)
// clang-format on

// OpenAL Soft, loaded from a library file, with the effects and OpenAL Soft
// extension entry points resolved at run time. Every failure is an OpenALError.
class OpenAL {
public:
    // Loads the library: a path, or a bare library name the system's loader
    // searches for. Fails with "OpenAL Soft not found at {path}".
    explicit OpenAL(std::optional<std::string> library_path = std::nullopt);
    OpenAL(const OpenAL&) = delete;
    OpenAL& operator=(const OpenAL&) = delete;

    const std::string& path() const { return path_; }

#define QUORREL_AL_DECLARE(name) decltype(&::name) name = nullptr;
    QUORREL_AL_CORE_ENTRY_POINTS(QUORREL_AL_DECLARE)
#undef QUORREL_AL_DECLARE

    std::vector<ALuint> gen_effects(int n);
    void effecti(ALuint effect, ALenum param, ALint value);
    void effectf(ALuint effect, ALenum param, ALfloat value);
    std::vector<ALuint> gen_aux_slots(int n);
    void aux_sloti(ALuint slot, ALenum param, ALint value);
    void aux_slotf(ALuint slot, ALenum param, ALfloat value);
    std::vector<ALuint> gen_filters(int n);
    void filteri(ALuint filter, ALenum param, ALint value);
    void filterf(ALuint filter, ALenum param, ALfloat value);

    // Raises "AL error {name} {where}" when OpenAL holds an error (and clears it).
    void check(const std::string& where = "");

    // An extension entry point, resolved once and cached; fails with
    // "EFX entry point {name} unavailable".
    void* extension(const std::string& name);
    template <class Fn>
    Fn extension_as(const std::string& name) {
        return reinterpret_cast<Fn>(extension(name));
    }

private:
    std::string path_;
    void* handle_ = nullptr;
    std::map<std::string, void*> extensions_;
};

// INVALID_NAME, INVALID_ENUM, INVALID_VALUE, INVALID_OPERATION, OUT_OF_MEMORY,
// or the code as 0x followed by lower-case hexadecimal digits.
std::string al_error_name(ALenum code);

// Writes the OpenAL Soft configuration that makes the game's HRTF folder
// visible, from scratch, creating its folder; returns the file's path.
std::string write_alsoft_config(const std::string& hrtf_folder, const std::string& file_path,
                                const std::optional<std::string>& default_set = std::nullopt,
                                int period_size = 512, int periods = 3);

// A device that renders into memory; null when the library opens none.
ALCdevice* loopback_device(OpenAL& al, const std::optional<std::string>& device_name = std::nullopt);

// frames x channels interleaved float samples rendered by a loopback device.
std::vector<float> render_samples(OpenAL& al, ALCdevice* device, int frames, int channels = 2);

// The device's HRTF data set names in its order (each file's name without extension).
std::vector<std::string> list_hrtfs(OpenAL& al, ALCdevice* device);

// A colon-separated search path with `folder` in front, unchanged when it is
// already one of its entries (how a bundled library's folder is made visible on macOS).
std::string library_search_path_with(const std::string& current, const std::string& folder);

}  // namespace quorrel
