#include "audio/file_duration.h"

#include <map>
#include <mutex>
#include <optional>

#include "assets/data_layer.h"
#include "assets/sound_length.h"
#include "audio/av_container.h"
#include "audio/ffmpeg_library.h"

namespace quorrel {

namespace {

constexpr double FALLBACK_SECONDS = 1.0;

// The header alone says it for the forms the game ships, exactly as many
// frames as the decoder will make; FFmpeg's container reader for the rest.
std::optional<double> probe(const std::string& path) {
    const BinarySource source = open_binary(path);
    if (const auto length = header_length(source)) return length->seconds();
    AvContainer container(source);
    AVFormatContext* fmt = container.fmt();
    if (ffmpeg().avformat_find_stream_info(fmt, nullptr) < 0) return std::nullopt;
    const AVStream* audio = container.find_audio_stream();
    if (!audio) return std::nullopt;
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration != 0) {
        return static_cast<double>(fmt->duration) / AV_TIME_BASE;
    }
    if (audio->duration == AV_NOPTS_VALUE) return std::nullopt;
    return static_cast<double>(audio->duration) * av_q2d(audio->time_base);
}

std::mutex cache_mutex;
std::map<std::string, double>& cache() {
    static std::map<std::string, double> c;
    return c;
}

}  // namespace

double file_duration(const std::string& path) {
    {
        std::lock_guard lock(cache_mutex);
        auto it = cache().find(path);
        if (it != cache().end()) return it->second;
    }
    double seconds = FALLBACK_SECONDS;
    try {
        seconds = probe(path).value_or(FALLBACK_SECONDS);
    } catch (const std::exception&) {
        seconds = FALLBACK_SECONDS;
    }
    std::lock_guard lock(cache_mutex);
    cache().emplace(path, seconds);
    return seconds;
}

void clear_file_duration_cache() {
    std::lock_guard lock(cache_mutex);
    cache().clear();
}

}  // namespace quorrel
