#pragma once

#include <memory>
#include <string>

#include "assets/data_layer.h"

struct AVFormatContext;
struct AVIOContext;
struct AVStream;

namespace quorrel {

// A sound file opened with FFmpeg's container reader: a disk file by its path,
// a packed file from its decrypted bytes through a custom reader. Closed on
// every path out. Fails with DecodeError naming the file.
class AvContainer {
public:
    explicit AvContainer(const BinarySource& source);
    ~AvContainer();
    AvContainer(const AvContainer&) = delete;
    AvContainer& operator=(const AvContainer&) = delete;

    AVFormatContext* fmt() const { return fmt_; }
    // The first audio stream, or null. Ask again after reading the stream
    // information, which may find streams the header did not list.
    AVStream* find_audio_stream() const;
    // As above, but a file without audio is a DecodeError.
    AVStream* audio_stream() const;
    // The audio stream with its codec, rate and channels known. Reading ahead
    // for them opens the codec a second time and decodes the first packets
    // twice, so it happens only when the header does not state them.
    AVStream* audio_stream_with_format();

private:
    struct MemoryStream;
    void open(const BinarySource& source);
    void close();

    std::string path_;
    AVFormatContext* fmt_ = nullptr;
    AVIOContext* avio_ = nullptr;
    std::unique_ptr<MemoryStream> memory_;
};

// FFmpeg's text for an error code.
std::string av_error_text(int code);

}  // namespace quorrel
