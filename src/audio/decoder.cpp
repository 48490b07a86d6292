#include "audio/decoder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "assets/data_layer.h"
#include "assets/sound_length.h"
#include "audio/av_container.h"
#include "audio/ffmpeg_library.h"
#include "util/errors.h"

namespace quorrel {

namespace {

[[noreturn]] void fail(const std::string& path, const std::string& what) {
    throw DecodeError("Cannot decode '" + path + "': " + what);
}

void check_av(int code, const std::string& path) {
    if (code < 0) fail(path, av_error_text(code));
}

struct CodecFree {
    void operator()(AVCodecContext* c) const { ffmpeg().avcodec_free_context(&c); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { ffmpeg().av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { ffmpeg().av_frame_free(&f); }
};
struct SwrFree {
    void operator()(SwrContext* s) const { ffmpeg().swr_free(&s); }
};

// A layout whose channel order is unknown is taken as the usual one for its count.
AVChannelLayout usable_layout(const AVChannelLayout& in) {
    AVChannelLayout out{};
    if (in.order == AV_CHANNEL_ORDER_UNSPEC)
        ffmpeg().av_channel_layout_default(&out, in.nb_channels);
    else
        ffmpeg().av_channel_layout_copy(&out, &in);
    return out;
}

// Converts decoded frames to packed 16-bit samples at the layout and rate the
// stream reported when opened, folded to one channel on the way when asked
// (`mono_policy`), so a sound is written once into its final buffer. The
// input side follows the frames, so a decoder that changes format
// mid-stream is still read correctly.
class Converter {
public:
    Converter(const std::string& path, const AVChannelLayout& layout, int rate,
              std::vector<std::int16_t>& out, const std::string* mono_policy)
        : path_(path),
          out_layout_(usable_layout(layout)),
          out_rate_(rate),
          out_(out),
          mono_policy_(out_layout_.nb_channels > 1 ? mono_policy : nullptr) {}
    ~Converter() {
        ffmpeg().av_channel_layout_uninit(&out_layout_);
        ffmpeg().av_channel_layout_uninit(&in_layout_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    int channels() const { return mono_policy_ ? 1 : out_layout_.nb_channels; }

    void convert(const AVFrame* frame) {
        AVChannelLayout layout = usable_layout(frame->ch_layout);
        if (!swr_ || frame->format != in_format_ || frame->sample_rate != in_rate_ ||
            ffmpeg().av_channel_layout_compare(&layout, &in_layout_) != 0) {
            if (swr_) flush();
            ffmpeg().av_channel_layout_uninit(&in_layout_);
            in_layout_ = layout;
            in_format_ = frame->format;
            in_rate_ = frame->sample_rate;
            SwrContext* s = nullptr;
            check_av(
                ffmpeg().swr_alloc_set_opts2(&s, &out_layout_, AV_SAMPLE_FMT_S16, out_rate_, &in_layout_,
                                             static_cast<AVSampleFormat>(in_format_), in_rate_, 0, nullptr),
                path_);
            swr_.reset(s);
            check_av(ffmpeg().swr_init(swr_.get()), path_);
        } else {
            ffmpeg().av_channel_layout_uninit(&layout);
        }
        run(const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
    }

    // Passes the end of input and keeps what the resampler still held.
    void flush() {
        if (swr_) run(nullptr, 0);
    }

private:
    void run(const std::uint8_t** in, int in_samples) {
        const std::size_t ch = static_cast<std::size_t>(out_layout_.nb_channels);
        for (;;) {
            const int room = ffmpeg().swr_get_out_samples(swr_.get(), in_samples);
            check_av(room, path_);
            if (room == 0 && in) return;
            // Converted into a buffer kept across frames, which grows (and
            // is cleared) only when a frame is larger than any before.
            const int capacity = std::max(room, 256);
            if (scratch_.size() < static_cast<std::size_t>(capacity) * ch)
                scratch_.resize(static_cast<std::size_t>(capacity) * ch);
            auto* dst = reinterpret_cast<std::uint8_t*>(scratch_.data());
            const int got = ffmpeg().swr_convert(swr_.get(), &dst, capacity, in, in_samples);
            check_av(got, path_);
            const auto frames = static_cast<std::size_t>(got);
            if (mono_policy_)
                append_mono(scratch_.data(), frames, out_layout_.nb_channels, *mono_policy_, out_);
            else
                out_.insert(out_.end(), scratch_.begin(),
                            scratch_.begin() + static_cast<std::ptrdiff_t>(frames * ch));
            // With input, one call takes all of it; flushing repeats until empty.
            if (in || got == 0) return;
        }
    }

    std::string path_;
    AVChannelLayout out_layout_{};
    int out_rate_;
    std::vector<std::int16_t>& out_;
    const std::string* mono_policy_;
    std::vector<std::int16_t> scratch_;
    std::unique_ptr<SwrContext, SwrFree> swr_;
    AVChannelLayout in_layout_{};
    int in_format_ = -1;
    int in_rate_ = 0;
};

}  // namespace

Pcm decode(const std::string& path, bool mono, const std::string& mono_policy) {
    return decode(open_binary(path), mono, mono_policy);
}

Pcm decode(const BinarySource& source, bool mono, const std::string& mono_policy) {
    const std::string& path = source.path;
    AvContainer container(source);
    // The forms the game ships state codec, rate and channels in their
    // header; the converter takes the rest from the decoded frames.
    AVStream* stream = container.audio_stream_with_format();

    const AVCodec* codec = ffmpeg().avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        fail(path, "no decoder for " + std::string(ffmpeg().avcodec_get_name(stream->codecpar->codec_id)));
    std::unique_ptr<AVCodecContext, CodecFree> ctx(ffmpeg().avcodec_alloc_context3(codec));
    if (!ctx) fail(path, "out of memory");
    check_av(ffmpeg().avcodec_parameters_to_context(ctx.get(), stream->codecpar), path);
    check_av(ffmpeg().avcodec_open2(ctx.get(), codec, nullptr), path);
    if (ctx->ch_layout.nb_channels <= 0 || ctx->sample_rate <= 0)
        fail(path, "the audio stream states no format");

    Pcm pcm;
    pcm.sample_rate = ctx->sample_rate;
    pcm.channels = mono ? 1 : ctx->ch_layout.nb_channels;
    // Made at the first frame: the rate and layout a stream decodes to are
    // what its frames carry, which a header may state otherwise (a codec
    // that doubles its rate, say).
    std::optional<Converter> converter;
    // The forms the game ships state their exact length: the buffer is
    // allocated once.
    if (const auto length = header_length(source); length && length->sample_rate == pcm.sample_rate)
        pcm.samples.reserve(static_cast<std::size_t>(length->frames) *
                            static_cast<std::size_t>(pcm.channels));

    std::unique_ptr<AVPacket, PacketFree> packet(ffmpeg().av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(ffmpeg().av_frame_alloc());
    if (!packet || !frame) fail(path, "out of memory");

    auto drain = [&] {
        for (;;) {
            const int r = ffmpeg().avcodec_receive_frame(ctx.get(), frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
            check_av(r, path);
            if (!converter) {
                if (frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0)
                    fail(path, "a decoded frame states no format");
                converter.emplace(path, frame->ch_layout, frame->sample_rate, pcm.samples,
                                  mono ? &mono_policy : nullptr);
                pcm.sample_rate = frame->sample_rate;
                pcm.channels = converter->channels();
            }
            converter->convert(frame.get());
            ffmpeg().av_frame_unref(frame.get());
        }
    };

    int r;
    while ((r = ffmpeg().av_read_frame(container.fmt(), packet.get())) >= 0) {
        if (packet->stream_index == stream->index) {
            const int sent = ffmpeg().avcodec_send_packet(ctx.get(), packet.get());
            ffmpeg().av_packet_unref(packet.get());
            check_av(sent, path);
            drain();
        } else {
            ffmpeg().av_packet_unref(packet.get());
        }
    }
    if (r != AVERROR_EOF) check_av(r, path);
    check_av(ffmpeg().avcodec_send_packet(ctx.get(), nullptr), path);
    drain();
    if (converter) converter->flush();

    // Only whole frames are kept.
    const auto ch = static_cast<std::size_t>(pcm.channels);
    pcm.samples.resize(pcm.samples.size() - pcm.samples.size() % ch);
    return pcm;
}

double probe_duration(const std::string& path) { return probe_duration(open_binary(path)); }

double probe_duration(const BinarySource& source) {
    AvContainer container(source);
    const AVStream* stream = container.audio_stream();
    if (stream->duration != AV_NOPTS_VALUE && stream->time_base.num > 0 && stream->time_base.den > 0)
        return static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    if (container.fmt()->duration != AV_NOPTS_VALUE)
        return static_cast<double>(container.fmt()->duration) / 1000000.0;
    return 0.0;
}

}  // namespace quorrel
