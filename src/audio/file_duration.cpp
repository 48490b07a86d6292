#include "audio/file_duration.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <map>
#include <mutex>
#include <optional>

#include "assets/data_layer.h"
#include "audio/av_container.h"

namespace quorrel {

namespace {

constexpr double FALLBACK_SECONDS = 1.0;

std::optional<double> probe(const std::string& path) {
    AvContainer container(open_binary(path));
    AVFormatContext* fmt = container.fmt();
    if (avformat_find_stream_info(fmt, nullptr) < 0) return std::nullopt;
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
