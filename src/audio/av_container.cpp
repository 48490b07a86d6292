/*
 * Lets FFmpeg's demuxer pull from either a path or a block of bytes, and hands out the first audio
 * stream it finds. For bytes in memory, open() builds a chain: the format context reads through an
 * AVIO context, whose callbacks move a cursor over the shared block. Each link must outlive the
 * one that reads through it, so close() takes the chain down from the format context inward.
 * FFmpeg's negative return codes become DecodeErrors carrying the path and FFmpeg's own text.
 */
#include "audio/av_container.h"

#include <algorithm>
#include <cstring>

#include "audio/ffmpeg_library.h"
#include "util/errors.h"

namespace quorrel {

std::string av_error_text(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    ffmpeg().av_strerror(code, buf, sizeof buf);
    return buf;
}

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what) {
    throw DecodeError("Cannot decode '" + path + "': " + what);
}

}  // namespace

// Reads a packed file's decrypted bytes in place of a file.
struct AvContainer::MemoryStream {
    std::shared_ptr<const Bytes> bytes;
    std::int64_t pos = 0;

    static int read(void* opaque, std::uint8_t* buf, int size) {
        auto* self = static_cast<MemoryStream*>(opaque);
        const auto total = static_cast<std::int64_t>(self->bytes->size());
        // The cursor may stand past the end after a seek, so the remainder is clamped at zero.
        // With 100 bytes, a cursor at 90 and a request for 32768 gives 10; a cursor at 150 gives
        // 0, which is reported as end of file.
        const std::int64_t n = std::min<std::int64_t>(size, std::max<std::int64_t>(0, total - self->pos));
        if (n <= 0) return AVERROR_EOF;
        std::memcpy(buf, self->bytes->data() + self->pos, static_cast<std::size_t>(n));
        self->pos += n;
        return static_cast<int>(n);
    }

    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* self = static_cast<MemoryStream*>(opaque);
        const auto total = static_cast<std::int64_t>(self->bytes->size());
        // A size query must answer without moving the cursor.
        if (whence & AVSEEK_SIZE) return total;
        std::int64_t target;
        switch (whence & ~AVSEEK_FORCE) {
            case SEEK_SET:
                target = offset;
                break;
            case SEEK_CUR:
                target = self->pos + offset;
                break;
            case SEEK_END:
                target = total + offset;
                break;
            default:
                return AVERROR(EINVAL);
        }
        if (target < 0) return AVERROR(EINVAL);
        self->pos = target;  // past the end reads as end of file
        return target;
    }
};

AvContainer::AvContainer(const BinarySource& source) : path_(source.path) {
    try {
        open(source);
    } catch (...) {
        // A constructor that throws never runs the destructor, so whatever open() had already
        // acquired is released here.
        close();
        throw;
    }
}

AvContainer::~AvContainer() { close(); }

AVStream* AvContainer::find_audio_stream() const {
    for (unsigned i = 0; i < fmt_->nb_streams; ++i)
        if (fmt_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) return fmt_->streams[i];
    return nullptr;
}

AVStream* AvContainer::audio_stream() const {
    if (AVStream* s = find_audio_stream()) return s;
    throw DecodeError("'" + path_ + "' has no audio stream");
}

AVStream* AvContainer::audio_stream_with_format() {
    AVStream* stream = audio_stream();
    const AVCodecParameters& stated = *stream->codecpar;
    if (stated.codec_id != AV_CODEC_ID_NONE && stated.sample_rate > 0 && stated.ch_layout.nb_channels > 0)
        return stream;
    if (const int r = ffmpeg().avformat_find_stream_info(fmt_, nullptr); r < 0) fail(path_, av_error_text(r));
    // Looked up afresh, since reading ahead can add streams and so reallocate the stream array.
    return audio_stream();
}

void AvContainer::open(const BinarySource& source) {
    const std::string& path = path_;
    fmt_ = ffmpeg().avformat_alloc_context();
    if (!fmt_) fail(path, "out of memory");
    if (source.in_memory()) {
        memory_ = std::make_unique<MemoryStream>(MemoryStream{source.memory, 0});
        constexpr int kBufferSize = 1 << 15;
        auto* buffer = static_cast<unsigned char*>(ffmpeg().av_malloc(kBufferSize));
        if (!buffer) fail(path, "out of memory");
        avio_ = ffmpeg().avio_alloc_context(buffer, kBufferSize, 0, memory_.get(), &MemoryStream::read,
                                            nullptr, &MemoryStream::seek);
        if (!avio_) {
            // Until a context exists to hold the buffer, close() cannot reach it.
            ffmpeg().av_free(buffer);
            fail(path, "out of memory");
        }
        fmt_->pb = avio_;
        // Marks the I/O context as the caller's, so closing the input leaves it for close() to
        // free.
        fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    // The path names the input for format probing by extension; the custom
    // stream, when set, supplies the bytes.
    const int r = ffmpeg().avformat_open_input(&fmt_, path.c_str(), nullptr, nullptr);
    if (r < 0) {
        fmt_ = nullptr;  // freed by the failed open
        fail(path, av_error_text(r));
    }
}

void AvContainer::close() {
    if (fmt_) ffmpeg().avformat_close_input(&fmt_);
    if (avio_) {
        // Freed through the context because FFmpeg may have replaced the buffer allocated in
        // open(). Both calls null their pointers, so a second close() does nothing.
        ffmpeg().av_freep(&avio_->buffer);
        ffmpeg().avio_context_free(&avio_);
    }
}

}  // namespace quorrel
