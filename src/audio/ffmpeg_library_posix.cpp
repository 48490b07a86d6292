#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "audio/ffmpeg_library.h"
#include "util/errors.h"
#include "util/paths.h"
#include "util/shared_library.h"

namespace quorrel {

namespace {

// The system's name of one of FFmpeg's libraries at the major version this
// program was built against, whose interface it was compiled for.
std::string library_name(const char* stem, int major) {
#ifdef __APPLE__
    return "lib" + std::string(stem) + "." + std::to_string(major) + ".dylib";
#else
    return "lib" + std::string(stem) + ".so." + std::to_string(major);
#endif
}

// A release carries FFmpeg at the major version it was built for, beside
// the game, because another system's FFmpeg is usually another major; the
// system's copy is only taken when none travels with the game.
void* open_library(const char* stem, int major) {
    const std::string name = library_name(stem, major);
    const LoadedLibrary library = load_library(bundled_library(name).string());
    if (!library.handle) throw DecodeError("FFmpeg's " + name + " could not be loaded: " + library.error);
    return library.handle;
}

template <class Fn>
void resolve(Fn& fn, void* handle, const char* stem, const char* name) {
    fn = reinterpret_cast<Fn>(library_symbol(handle, name));
    if (!fn) throw DecodeError("FFmpeg's " + std::string(stem) + " has no function " + name);
}

std::unique_ptr<FFmpeg> load() {
    // Each library brings the ones it needs; they stay for the process's life.
    void* const avutil = open_library("avutil", LIBAVUTIL_VERSION_MAJOR);
    void* const swresample = open_library("swresample", LIBSWRESAMPLE_VERSION_MAJOR);
    void* const avcodec = open_library("avcodec", LIBAVCODEC_VERSION_MAJOR);
    void* const avformat = open_library("avformat", LIBAVFORMAT_VERSION_MAJOR);
    auto table = std::make_unique<FFmpeg>();
// The bare library argument picks the local handle of that name, so the variables above must be
// spelled like the list's library column.
#define QUORREL_FFMPEG_RESOLVE(library, fn) resolve(table->fn, library, #library, #fn);
    QUORREL_FFMPEG_ENTRY_POINTS(QUORREL_FFMPEG_RESOLVE)
#undef QUORREL_FFMPEG_RESOLVE
    return table;
}

std::mutex loading;
std::unique_ptr<FFmpeg> loaded_table;
std::atomic<const FFmpeg*> ready{nullptr};

}  // namespace

const FFmpeg& ffmpeg() {
    if (const FFmpeg* table = ready.load(std::memory_order_acquire)) return *table;
    std::lock_guard lock(loading);
    // A thread that waited for the lock while another loaded finds the table here and does not
    // load again.
    if (!loaded_table) loaded_table = load();
    // Release pairs with the acquire loads, so whoever sees the pointer also sees the filled
    // table.
    ready.store(loaded_table.get(), std::memory_order_release);
    return *loaded_table;
}

bool ffmpeg_loaded() { return ready.load(std::memory_order_acquire) != nullptr; }

}  // namespace quorrel
