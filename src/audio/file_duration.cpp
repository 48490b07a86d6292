#include "audio/file_duration.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "assets/data_layer.h"

namespace quorrel {

namespace {

constexpr double FALLBACK_SECONDS = 1.0;

// A packed file is decrypted into memory; libavformat reads it through these.
struct MemoryReader {
    const Bytes* bytes;
    std::int64_t pos = 0;
};

int read_packet(void* opaque, std::uint8_t* buf, int size) {
    auto* r = static_cast<MemoryReader*>(opaque);
    std::int64_t left = static_cast<std::int64_t>(r->bytes->size()) - r->pos;
    if (left <= 0) return AVERROR_EOF;
    int n = static_cast<int>(std::min<std::int64_t>(left, size));
    std::memcpy(buf, r->bytes->data() + r->pos, static_cast<std::size_t>(n));
    r->pos += n;
    return n;
}

std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto* r = static_cast<MemoryReader*>(opaque);
    std::int64_t size = static_cast<std::int64_t>(r->bytes->size());
    if (whence & AVSEEK_SIZE) return size;
    std::int64_t target;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = r->pos + offset;
            break;
        case SEEK_END:
            target = size + offset;
            break;
        default:
            return -1;
    }
    if (target < 0 || target > size) return -1;
    r->pos = target;
    return target;
}

// Owns what libavformat hands out, so every exit path frees it.
struct Probe {
    AVFormatContext* fmt = nullptr;
    AVIOContext* io = nullptr;
    MemoryReader reader{nullptr};

    ~Probe() {
        avformat_close_input(&fmt);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }
};

std::optional<double> probe(const std::string& path) {
    BinarySource src = open_binary(path);
    Probe p;
    if (src.in_memory()) {
        constexpr int BUFFER_SIZE = 64 * 1024;
        auto* buffer = static_cast<unsigned char*>(av_malloc(BUFFER_SIZE));
        if (!buffer) return std::nullopt;
        p.reader.bytes = src.memory.get();
        p.io = avio_alloc_context(buffer, BUFFER_SIZE, 0, &p.reader, read_packet, nullptr, seek);
        if (!p.io) {
            av_free(buffer);
            return std::nullopt;
        }
        p.fmt = avformat_alloc_context();
        if (!p.fmt) return std::nullopt;
        p.fmt->pb = p.io;
        // On failure avformat_open_input frees the context and nulls it.
        if (avformat_open_input(&p.fmt, nullptr, nullptr, nullptr) < 0) return std::nullopt;
    } else if (avformat_open_input(&p.fmt, src.path.c_str(), nullptr, nullptr) < 0) {
        return std::nullopt;
    }
    if (avformat_find_stream_info(p.fmt, nullptr) < 0) return std::nullopt;
    const AVStream* audio = nullptr;
    for (unsigned i = 0; i < p.fmt->nb_streams; ++i) {
        if (p.fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            audio = p.fmt->streams[i];
            break;
        }
    }
    if (!audio) return std::nullopt;
    if (p.fmt->duration != AV_NOPTS_VALUE && p.fmt->duration != 0) {
        return static_cast<double>(p.fmt->duration) / AV_TIME_BASE;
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
