#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update/zip_archive.h"

namespace quorrel {

// Sent as the User-Agent of every request the updater makes.
inline constexpr std::string_view USER_AGENT = "TheQuorrel-Updater";
inline constexpr long REMOTE_TIMEOUT_SECONDS = 30;
inline constexpr std::uint64_t PIECE = 4194304;

// The bytes from `start` to `start + length - 1` of the file at `url`. A
// server that ignores the range, or sends a different length, is a
// RemoteZipError, and so is a 416; other HTTP errors and network failures
// pass through as HttpError and NetworkError.
std::vector<std::uint8_t> get_range(const std::string& url, std::uint64_t start, std::uint64_t length);

// The file's length, learnt from a one-byte range: a HEAD request would not
// survive the release host's redirect.
std::uint64_t content_length(const std::string& url);

// A zip archive on a web server, read with range requests: the central
// directory in two requests however big the archive, then each member in
// 4 MiB pieces.
class RemoteZip : public ZipArchive {
public:
    // `size` 0 asks the server for it.
    explicit RemoteZip(const std::string& url, std::uint64_t size = 0);

    const std::string& url() const { return url_; }

private:
    std::string url_;
};

}  // namespace quorrel
