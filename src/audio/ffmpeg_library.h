#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

namespace quorrel {

// Every FFmpeg function the decoder calls, with the library it comes from.
#define QUORREL_FFMPEG_ENTRY_POINTS(X)        \
    X(avutil, av_channel_layout_compare)      \
    X(avutil, av_channel_layout_copy)         \
    X(avutil, av_channel_layout_default)      \
    X(avutil, av_channel_layout_uninit)       \
    X(avutil, av_frame_alloc)                 \
    X(avutil, av_frame_free)                  \
    X(avutil, av_frame_unref)                 \
    X(avutil, av_free)                        \
    X(avutil, av_freep)                       \
    X(avutil, av_malloc)                      \
    X(avutil, av_strerror)                    \
    X(avcodec, av_packet_alloc)               \
    X(avcodec, av_packet_free)                \
    X(avcodec, av_packet_unref)               \
    X(avcodec, avcodec_alloc_context3)        \
    X(avcodec, avcodec_find_decoder)          \
    X(avcodec, avcodec_free_context)          \
    X(avcodec, avcodec_get_name)              \
    X(avcodec, avcodec_open2)                 \
    X(avcodec, avcodec_parameters_to_context) \
    X(avcodec, avcodec_receive_frame)         \
    X(avcodec, avcodec_send_packet)           \
    X(avformat, av_read_frame)                \
    X(avformat, avformat_alloc_context)       \
    X(avformat, avformat_close_input)         \
    X(avformat, avformat_find_stream_info)    \
    X(avformat, avformat_open_input)          \
    X(avformat, avio_alloc_context)           \
    X(avformat, avio_context_free)            \
    X(swresample, swr_alloc_set_opts2)        \
    X(swresample, swr_convert)                \
    X(swresample, swr_free)                   \
    X(swresample, swr_get_out_samples)        \
    X(swresample, swr_init)

// FFmpeg's functions, reached through this table. Where FFmpeg is a tree of
// shared libraries (Linux, macOS) they are loaded on the first call of
// ffmpeg(): a program that only reads sound headers, such as the simulator,
// never pays for mapping them. Where it is linked in (Windows) the table
// points at the linked functions.
struct FFmpeg {
#define QUORREL_FFMPEG_MEMBER(library, fn) decltype(&::fn) fn = nullptr;
    QUORREL_FFMPEG_ENTRY_POINTS(QUORREL_FFMPEG_MEMBER)
#undef QUORREL_FFMPEG_MEMBER
};

// The table, loading FFmpeg on first use. Throws DecodeError naming the
// library when FFmpeg cannot be loaded or lacks a function; the next call
// tries again.
const FFmpeg& ffmpeg();

// True once FFmpeg has been loaded in this process.
bool ffmpeg_loaded();

}  // namespace quorrel
